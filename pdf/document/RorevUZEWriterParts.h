#pragma once

// The writer's parts, for the files that make up the writer and for no one else: the object
// scanner (RorevUZEObjectScanner.cpp), the source reader and the output
// (RorevUZEWriterIO.cpp), the planning (RorevUZEWriterPlan.cpp) and the writing
// (RorevUZEDocumentWriter.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZELimits.h"

namespace pdf {

// What a stream's Length says: a number, or the object that holds it.
struct TLengthEntry {
    std::optional<int64_t> Value;
    int32_t Reference = 0;
};

// Reads the syntax of one object in its stretch of the source without making values, to find
// where the object ends: only text that is exactly one object is copied.
class TObjectScanner {
public:
    explicit TObjectScanner(std::string_view text) : text_(text) {}

    size_t Position() const { return pos_; }

    void SkipWhite(size_t most);
    // "number generation obj".
    bool Header(int32_t number, int32_t generation);
    // One value; for a dictionary, its Length entry (`isDictionary` tells).
    bool Value(bool& isDictionary, TLengthEntry& length);
    // The keyword `word` next, after blanks and comments.
    bool Keyword(std::string_view word);
    // From the end of "stream": its line end, `length` bytes of data, "endstream", "endobj".
    bool StreamData(int64_t length);

private:
    size_t Skip();
    // A name, a number or a keyword; empty at a delimiter or the end.
    std::string_view Token();
    static int64_t Integer(std::string_view token);
    // After an integer: " generation R" makes it a reference.
    bool ReferenceTail(int64_t& generation);
    bool SkipValue(int depth);
    // After "<<": entries up to ">>"; the Length entry goes to `length` when asked for.
    bool Dictionary(int depth, TLengthEntry* length);
    bool LiteralString();

    std::string_view text_;
    size_t pos_ = 0;
};

// The source as the writer reads it: the head and the end of every object, mostly in file
// order, from the map.
class TSourceReader {
public:
    // Touched pages this far behind the reads go back, once as many more have gathered.
    static constexpr int64_t KeptBehind = 256 * KiB;
    static constexpr int64_t ReleaseStep = 4 * MiB;

    explicit TSourceReader(const TPDFSourceText& source) : source_(source) {}

    // The view's [offset, offset + count), cut to the view.
    std::string_view Bytes(int64_t offset, int64_t count);

private:
    const TPDFSourceText& source_;
    int64_t released_ = 0;
};

// Output in large blocks, with positions counted here; runs of source bytes go file to file.
class TOutput {
public:
    static constexpr size_t BlockSize = size_t{1} << 20;
    // Source bytes written from the map at once when the kernel copies nothing; their pages
    // go back after each piece.
    static constexpr int64_t CopyPiece = 8 * MiB;

    TOutput(TByteStream& stream, int64_t start, const TPDFSourceText& source)
        : stream_(stream), source_(source), position_(start) {
        buffer_.reserve(BlockSize);
    }

    int64_t Position() const { return position_; }

    void Write(std::string_view bytes);
    // The source's [offset, offset + count).
    void Copy(int64_t offset, int64_t count);
    void Flush();

    // Runs copied from here on may be placed so that the stream shares the source's blocks,
    // where it can (asked of the stream once, at the first run that might).
    void ShareBlocks() { shareBlocks_ = true; }
    // Before a run of the source's [offset, offset + count): white space up to where the run
    // lies in a block as it does in the source, when the stream shares blocks and the run is
    // long enough to gain by it. Less than a block.
    void AlignRun(int64_t offset, int64_t count);

private:
    void WriteThrough(std::string_view bytes);
    // The stream's shared block size when the run can share blocks where the output stands.
    int64_t SharedBlock(int64_t offset, int64_t count) const;

    TByteStream& stream_;
    const TPDFSourceText& source_;
    std::string buffer_;
    int64_t position_;
    bool kernelCopy_ = true;
    bool shareBlocks_ = false;
    // Unknown until a run might share; 0 when the stream shares nothing.
    std::optional<int64_t> sharedBlock_;
    // The stream's offsets less the output's (which count from the header).
    int64_t streamShift_ = 0;
};

// One row of the new table: 'n' an object at Field2 of generation Field3, 'c' a member of
// object stream Field2 at index Field3, 'f' a free number.
struct TRow {
    char Type = 'f';
    int64_t Field2 = 0;
    int64_t Field3 = 0;
};

class TDocumentWriter {
public:
    TDocumentWriter(TPDFDocument& document, const TSaveOptions& options)
        : document_(document), options_(options) {}

    // The copy of the source the save patches: the options' Copy when it is one of this
    // source into `stream`, else one started now (when the source is a file and the stream
    // can take it).
    void StartCopy(TByteStream& stream);
    // Decides what every object becomes; false when the save must be refused. Nothing of the
    // document is written yet.
    bool Prepare();
    // The new file in the form Prepare settled on: an update appended to the source, the
    // source's copy patched, or the whole file written anew.
    bool Write(TByteStream& stream);
    // After a refusal: the stream is empty again.
    void Abandon(TByteStream& stream);

private:
    enum class TAction : uint8_t { Copy, Write, Member, Container, Leave };
    enum class TFate : uint8_t { Copy, Rebuild, Drop };
    // The copy of the source in the stream once it is done: none was made (nothing was
    // written), the whole source, or less (the file lost its end while it was copied).
    enum class TCopyState : uint8_t { None, Whole, Short };

    struct TItem {
        TPDFIndObj* Entry = nullptr;
        TAction Action = TAction::Leave;
        // Copy: the object's text in the source.
        int64_t Start = 0;
        int64_t End = 0;
    };
    struct TContainer {
        TPDFIndObj* Entry = nullptr;
        TFate Fate = TFate::Drop;
        int64_t Start = 0;
        int64_t End = 0;
        std::shared_ptr<const TPDFObjectStream> Stream;
        // Rebuild: the members kept, in their new order, with their texts.
        std::vector<std::pair<TPDFIndObj*, std::string_view>> Kept;
    };

    bool Incremental() const { return options_.Form == TSaveForm::Incremental; }

    // Planning (RorevUZEWriterPlan.cpp).
    void Plan();
    bool PlanObjectStreams();
    // Incremental: only the changed and new objects are written, after the source.
    bool PlanUpdate();
    // False, with the reason kept for the caller.
    bool Refuse(std::string reason);
    bool RefuseMember(const TPDFIndObj& entry);
    // False, refused, when an object to be written from its value was not read whole: one the
    // parser refused, or one that was a stream in the source but was not read as one.
    bool WrittenObjectsReadWhole();
    bool SourceHoldsStream(TPDFIndObj& entry);
    // Info dictionaries and catalog metadata streams of older revisions that the newest no
    // longer names, still in use by the table: they would carry old values into a rewrite.
    void FindObsolete();
    void FindObsoleteMetadata(const std::unordered_set<int32_t>& named);
    // The entry, a plain object of the source, is an object stream.
    bool IsObjectStream(TPDFIndObj& entry);
    // Where the entry's own text lies in the source; false when it is not one whole object.
    bool FindExtent(TPDFIndObj& entry, int64_t& start, int64_t& end);

    // The three forms of the new file.
    // Incremental: the source (copied already, or now), then the update.
    bool AppendUpdate(TByteStream& stream);
    // Patches the copy StartCopy made; false, with nothing changed, when the copy does not
    // serve (another header, too much to blank out).
    bool PatchCopy(TByteStream& stream);
    // Every object from where the stream stands, unchanged ones copied in runs.
    void RewriteAnew(TByteStream& stream);

    // The encryption and the rows of the table, before any form is written.
    void StartWriting();
    TCopyState AwaitCopy();
    // The document's entry table becomes the new file's.
    void RecordEntryTable();
    void WriteHeader(TOutput& out);
    // With `inPlace`, unchanged objects stay where the copy holds them.
    void WriteObjects(TOutput& out, bool inPlace);
    // The section and the trailer.
    void WriteEnd(TOutput& out);
    // Source bytes [start, end), whole objects; where the first of them lands.
    int64_t CopyRun(TOutput& out, int64_t start, int64_t end);
    void WriteObject(TOutput& out, TPDFIndObj& entry);
    void WriteObjectStream(TOutput& out, TContainer& container);
    int64_t WriteCrossReferenceTable(TOutput& out);
    int64_t WriteCrossReferenceStream(TOutput& out);
    void WriteTrailer(TOutput& out, int64_t sectionPosition, bool withDictionary);

    void SetRow(int32_t number, const TRow& row);
    std::vector<std::pair<int32_t, TRow>> SortedRows() const;

    TPDFDocument& document_;
    // As asked for, then as planned: an update becomes a rewrite where the table was rebuilt,
    // object streams are dissolved where no number is left for a cross-reference stream.
    TSaveOptions options_;
    // Incremental: where the source's newest cross-reference section starts.
    int64_t previousSection_ = 0;
    TSourceReader reader_{document_.SourceText};
    TPDFSourceCopy* copy_ = nullptr;
    std::unique_ptr<TPDFSourceCopy> ownCopy_;
    TLargeVector<TItem> items_;
    std::unordered_map<int32_t, TContainer> containers_;
    // Where each member kept in an object stream goes: container and index.
    std::unordered_map<const TPDFIndObj*, std::pair<int32_t, int64_t>> members_;
    std::unordered_set<int32_t> obsolete_;
    bool misplaced_ = false;
    int32_t largest_ = 0;
    bool streamTable_ = false;

    TPDFStandardSecurity* security_ = nullptr;
    bool canEncrypt_ = false;
    bool dense_ = true;
    int64_t rowCount_ = 0;
    std::vector<TRow> denseRows_;
    std::vector<std::pair<int32_t, TRow>> sparseRows_;
};

}  // namespace pdf
