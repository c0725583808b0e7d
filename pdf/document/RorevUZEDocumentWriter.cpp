// Saving a document: a full rewrite as one new revision, in the steps of any PDF writer: the
// header, the objects, the object streams written again, the cross-reference section and the
// trailer.
//
// What the document did not change goes from the source to the new file as it stands, whole
// objects in runs that the kernel copies file to file where it can; only changed and new
// objects are written from their values. Nothing but the objects in use is written: older
// revisions, the old tables and whatever lies between objects stay behind.
//
// A mapped source saved into an empty file is first copied whole, by the kernel, while the
// writer decides what each object becomes; the copy is then patched: what is not an unchanged
// object in use is blanked out or cut off, and the changed objects and the new table follow
// at the end. Every unchanged object keeps its offset. Where that would leave much blank
// space (older revisions of large objects) the file is written object by object instead.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZEExtra.h"
#include "RorevUZEFlate.h"
#include "RorevUZELimits.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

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

    void SkipWhite(size_t most) {
        const size_t stop = std::min(text_.size(), pos_ + most);
        while (pos_ < stop && IsPdfWhite(text_[pos_]))
            ++pos_;
    }

    // "number generation obj".
    bool Header(int32_t number, int32_t generation) {
        return Integer(Token()) == number && Integer(Token()) == generation && Token() == "obj";
    }

    // One value; for a dictionary, its Length entry (`isDictionary` tells).
    bool Value(bool& isDictionary, TLengthEntry& length) {
        const size_t start = Skip();
        isDictionary = text_.substr(start).starts_with("<<");
        if (!isDictionary) return SkipValue(0);
        pos_ += 2;
        return Dictionary(1, &length);
    }

    // The keyword `word` next, after blanks and comments.
    bool Keyword(std::string_view word) {
        const size_t saved = pos_;
        if (Token() == word) return true;
        pos_ = saved;
        return false;
    }

    // From the end of "stream": its line end, `length` bytes of data, "endstream", "endobj".
    bool StreamData(int64_t length) {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\0' || text_[pos_] == '\f'))
            ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\r') {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        } else if (pos_ < text_.size() && text_[pos_] == '\n') {
            ++pos_;
        } else {
            return false;
        }
        if (length < 0 || static_cast<uint64_t>(length) > text_.size() - pos_) return false;
        pos_ += static_cast<size_t>(length);
        SkipWhite(EndstreamSlack);
        if (!text_.substr(pos_).starts_with("endstream")) return false;
        pos_ += 9;
        return Keyword("endobj");
    }

private:
    size_t Skip() {
        pos_ = SkipBlanksAndComments(text_, pos_);
        return pos_;
    }

    // A name, a number or a keyword; empty at a delimiter or the end.
    std::string_view Token() {
        const size_t start = Skip();
        if (pos_ < text_.size() && text_[pos_] == '/') ++pos_;
        while (pos_ < text_.size() && !IsPdfWhite(text_[pos_]) && !IsPdfDelimiter(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    static int64_t Integer(std::string_view token) {
        int64_t value = -1;
        auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        return error == std::errc() && end == token.data() + token.size() ? value : -1;
    }

    // After an integer: " generation R" makes it a reference.
    bool ReferenceTail(int64_t& generation) {
        const size_t saved = pos_;
        generation = Integer(Token());
        if (generation >= 0 && Token() == "R") return true;
        pos_ = saved;
        return false;
    }

    bool SkipValue(int depth) {
        if (depth >= MaxNesting) return false;
        const size_t start = Skip();
        if (start >= text_.size()) return false;
        const char c = text_[start];
        if (c == '<' && text_.substr(start).starts_with("<<")) {
            pos_ += 2;
            return Dictionary(depth + 1, nullptr);
        }
        if (c == '[') {
            ++pos_;
            for (;;) {
                if (Skip() >= text_.size()) return false;
                if (text_[pos_] == ']') {
                    ++pos_;
                    return true;
                }
                if (!SkipValue(depth + 1)) return false;
            }
        }
        if (c == '(') return LiteralString();
        if (c == '<') {
            const size_t close = text_.find('>', start);
            if (close == std::string_view::npos) return false;
            pos_ = close + 1;
            return true;
        }
        const std::string_view token = Token();
        if (token.empty()) return false;
        int64_t generation = 0;
        if (Integer(token) >= 0) ReferenceTail(generation);
        return true;
    }

    // After "<<": entries up to ">>"; the Length entry goes to `length` when asked for.
    bool Dictionary(int depth, TLengthEntry* length) {
        for (;;) {
            if (Skip() >= text_.size()) return false;
            if (text_.substr(pos_).starts_with(">>")) {
                pos_ += 2;
                return true;
            }
            if (text_[pos_] != '/') return false;
            const std::string_view key = Token();
            if (length != nullptr && key == "/Length") {
                const size_t at = Skip();
                const int64_t number = Integer(Token());
                int64_t generation = 0;
                if (number >= 0 && ReferenceTail(generation)) {
                    if (number <= std::numeric_limits<int32_t>::max())
                        length->Reference = static_cast<int32_t>(number);
                    continue;
                }
                if (number >= 0) {
                    length->Value = number;
                    continue;
                }
                pos_ = at;
            }
            if (!SkipValue(depth)) return false;
        }
    }

    bool LiteralString() {
        int open = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '\\') {
                ++pos_;
            } else if (c == '(') {
                ++open;
            } else if (c == ')' && --open == 0) {
                return true;
            }
        }
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// The source read in file order through a buffer filled by reads of the file, for what the
// writer looks at: the head and the end of every object. Reading a mapped file page by page
// would map each page into the process (costly per page, and counted as its memory); a read
// copies only bytes, and a few large ones cover a run of small objects.
class TSourceReader {
public:
    // Bytes read at once while requests go forward; a request far ahead starts small again.
    static constexpr int64_t FirstPiece = 64 * KiB;
    static constexpr int64_t LargestPiece = MiB;

    explicit TSourceReader(const TPDFSourceText& source) : source_(source) {}

    // The view's [offset, offset + count), cut to the view.
    std::string_view Bytes(int64_t offset, int64_t count) {
        const std::string_view view = source_;
        const auto size = static_cast<int64_t>(view.size());
        if (offset < 0 || offset >= size || count <= 0) return {};
        count = std::min(count, size - offset);
        if (source_.FileHandle() < 0 || count > LargestPiece)
            return view.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
        if (offset < start_ || offset + count > start_ + static_cast<int64_t>(buffer_.size())) {
            // Reads that follow each other grow; a jump reads little, since what lies
            // between may be stream data nobody asks for.
            const int64_t end = start_ + static_cast<int64_t>(buffer_.size());
            piece_ = offset >= start_ && offset < end + piece_ ? std::min(piece_ * 2, LargestPiece)
                                                               : FirstPiece;
            Fill(offset, std::max(count, piece_));
        }
        const int64_t at = offset - start_;
        return std::string_view(buffer_).substr(
            static_cast<size_t>(at),
            static_cast<size_t>(std::min(count, static_cast<int64_t>(buffer_.size()) - at)));
    }

private:
    void Fill(int64_t offset, int64_t count) {
        count = std::min(count, static_cast<int64_t>(std::string_view(source_).size()) - offset);
        buffer_.resize(static_cast<size_t>(count));
        size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t got = ::pread(
                source_.FileHandle(), buffer_.data() + done, buffer_.size() - done,
                static_cast<off_t>(source_.FileOffset() + offset) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        // A file cut short gives fewer bytes: what is missing reads as not there.
        buffer_.resize(done);
        start_ = offset;
    }

    const TPDFSourceText& source_;
    std::string buffer_;
    int64_t start_ = 0;
    int64_t piece_ = FirstPiece;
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

    void Write(std::string_view bytes) {
        position_ += static_cast<int64_t>(bytes.size());
        if (buffer_.size() + bytes.size() <= BlockSize) {
            buffer_.append(bytes);
            return;
        }
        Flush();
        if (bytes.size() >= BlockSize) {
            WriteThrough(bytes);
        } else {
            buffer_.append(bytes);
        }
    }

    // The source's [offset, offset + count).
    void Copy(int64_t offset, int64_t count) {
        const std::string_view source = source_;
        if (count <= 0 || offset < 0 || offset > static_cast<int64_t>(source.size()) - count)
            throw std::runtime_error("copy outside the source");
        const int handle = source_.FileHandle();
        if (handle >= 0 && kernelCopy_) {
            Flush();
            int64_t done = 0;
            while (done < count) {
                const int64_t copied =
                    stream_.CopyFrom(handle, source_.FileOffset() + offset + done, count - done);
                if (copied == TByteStream::CopyUnsupported && done == 0) {
                    kernelCopy_ = false;
                    break;
                }
                // Nothing copied: the file ended before its bytes did.
                if (copied <= 0) throw std::runtime_error("copying from the source failed");
                done += copied;
            }
            if (kernelCopy_) {
                position_ += count;
                return;
            }
        }
        for (int64_t done = 0; done < count;) {
            const int64_t piece = std::min(CopyPiece, count - done);
            Write(source.substr(static_cast<size_t>(offset + done), static_cast<size_t>(piece)));
            if (handle >= 0) {
                Flush();
                source_.Release(offset + done, piece);
            }
            done += piece;
        }
    }

    void Flush() {
        WriteThrough(buffer_);
        buffer_.clear();
    }

private:
    void WriteThrough(std::string_view bytes) {
        while (!bytes.empty()) {
            int64_t written = stream_.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
            if (written <= 0) throw std::runtime_error("write failed");
            bytes.remove_prefix(static_cast<size_t>(written));
        }
    }

    TByteStream& stream_;
    const TPDFSourceText& source_;
    std::string buffer_;
    int64_t position_;
    bool kernelCopy_ = true;
};

// One row of the new table: 'n' an object at Field2 of generation Field3, 'c' a member of
// object stream Field2 at index Field3, 'f' a free number.
struct TRow {
    char Type = 'f';
    int64_t Field2 = 0;
    int64_t Field3 = 0;
};

// Ten digits of offset and five of generation keep every row 20 bytes long; an offset past
// ten digits (a file over 9 GB) is written in full.
std::string TableRow(const TRow& row) {
    std::string line = std::to_string(std::max<int64_t>(row.Field2, 0));
    if (line.size() < 10) line.insert(0, 10 - line.size(), '0');
    line += ' ';
    line += ZeroPadded(static_cast<int32_t>(std::clamp<int64_t>(row.Field3, 0, MaxGeneration)), 5);
    line += row.Type == 'n' ? " n \n" : " f \n";
    return line;
}

// Bytes a field needs to hold `value`.
int FieldWidth(int64_t value) {
    int width = 1;
    while (width < 8 && (static_cast<uint64_t>(value) >> (8 * width)) != 0)
        ++width;
    return width;
}

void PutField(std::string& out, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

// True when `version` reads as a number below `least`.
bool VersionBelow(std::string_view version, double least) {
    double value = 0;
    auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), value);
    return error != std::errc() || end != version.data() + version.size() || value < least;
}

// A copy is patched when what it would keep blank is at most one part in this many of the
// file (and the floor), in at most so many places; else the file is written anew.
constexpr int64_t MostBlankShare = 50;
constexpr int64_t MostBlankFloor = 16 * KiB;
constexpr size_t MostBlankGaps = 4096;

// The old table's own keys; under the new table they would describe data that is not there.
constexpr std::string_view OldTableKeys[] = {"XRefStm", "Prev",    "DecodeParms", "DL",
                                             "F",       "FFilter", "FDecodeParms"};

}  // namespace

class TDocumentWriter {
public:
    TDocumentWriter(TPDFDocument& document, TObjectStreams objectStreams, TSaveForm form)
        : document_(document),
          objectStreams_(objectStreams),
          incremental_(form == TSaveForm::Incremental) {}

    // The copy of the source the save patches: `given` when it is one of this source into
    // `stream`, else one started now (when the source is a file and the stream can take it).
    void StartCopy(TByteStream& stream, TPDFSourceCopy* given = nullptr);
    // Decides what every object becomes; false when the save must be refused. Nothing of the
    // document is written yet.
    bool Prepare();
    bool Write(TByteStream& stream);
    // After a refusal: the stream is empty again.
    void Abandon(TByteStream& stream);

private:
    enum class TAction : uint8_t { Copy, Write, Member, Container, Leave };
    enum class TFate : uint8_t { Copy, Rebuild, Drop };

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

    void Plan();
    bool PlanObjectStreams();
    // Incremental: only the changed and new objects are written, after the source.
    bool PlanUpdate();
    // Incremental: the source (copied already, or now), then the update.
    bool Append(TByteStream& stream);
    // False, with the reason kept for the caller.
    bool Refuse(std::string reason);
    bool RefuseMember(const TPDFIndObj& entry);
    // False, refused, when an object to be written from its value was not read whole: one the
    // parser refused, or one that was a stream in the source but was not read as one.
    bool WrittenObjectsReadWhole();
    bool SourceHoldsStream(TPDFIndObj& entry);
    // Where the entry's own text lies in the source; false when it is not one whole object.
    bool FindExtent(TPDFIndObj& entry, int64_t& start, int64_t& end);

    // Patches the copy StartCopy made; false, with nothing changed, when the copy does not
    // serve (another header, too much to blank out).
    bool PatchCopy(TByteStream& stream);
    void WriteHeader(TOutput& out);
    // With `inPlace`, unchanged objects stay where the copy holds them.
    void WriteObjects(TOutput& out, bool inPlace);
    // The section and the trailer.
    void WriteEnd(TOutput& out);
    // Source bytes [start, end), whole objects.
    void CopyRun(TOutput& out, int64_t start, int64_t end);
    void WriteObject(TOutput& out, TPDFIndObj& entry);
    void WriteObjectStream(TOutput& out, TContainer& container);
    int64_t WriteCrossReferenceTable(TOutput& out);
    int64_t WriteCrossReferenceStream(TOutput& out);
    void WriteTrailer(TOutput& out, int64_t sectionPosition, bool withDictionary);

    void SetRow(int32_t number, const TRow& row);
    std::vector<std::pair<int32_t, TRow>> SortedRows() const;

    TPDFDocument& document_;
    TObjectStreams objectStreams_;
    bool incremental_;
    // Incremental: where the source's newest cross-reference section starts.
    int64_t previousSection_ = 0;
    TSourceReader reader_{document_.SourceText};
    TPDFSourceCopy* copy_ = nullptr;
    std::unique_ptr<TPDFSourceCopy> ownCopy_;
    TLargeVector<TItem> items_;
    std::unordered_map<int32_t, TContainer> containers_;
    // Where each member kept in an object stream goes: container and index.
    std::unordered_map<const TPDFIndObj*, std::pair<int32_t, int64_t>> members_;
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

// ---------------------------------------------------------------------------------------
// Preparing

bool TDocumentWriter::Prepare() {
    document_.SaveRefusal.clear();
    document_.WrittenStreams.clear();
    if (document_.SourceText.Damaged()) return Refuse("the file changed while it was read");
    // A rebuilt table has no valid section to point back at.
    if (incremental_ && !document_.CanAppendUpdate()) incremental_ = false;
    document_.SavedForm = incremental_ ? TSaveForm::Incremental : TSaveForm::Rewrite;
    if (incremental_) return PlanUpdate() && WrittenObjectsReadWhole();
    // Every object is looked at now, so an offset of the table that does not hold its object
    // cannot go unseen: the table is rebuilt from the file once, and the save goes on.
    Plan();
    if (misplaced_ && !document_.savePlacesChecked_) {
        document_.savePlacesChecked_ = true;
        TPDFDictionary* trailer = document_.Trailer;
        const bool encrypted = trailer->IndexOfKey("Encrypt") >= 0;
        const TPDFObject* encryption = encrypted ? trailer->GetValue("Encrypt", true) : nullptr;
        document_.RepairBeforeSave();
        // The objects were read under the encryption the old table led to; the new one must
        // not lead elsewhere (a dictionary it could not find before reads as another file).
        if (encrypted && document_.Trailer->GetValue("Encrypt", true) != encryption)
            return Refuse("its encryption dictionary reads differently once its table is rebuilt");
        Plan();
    }
    document_.savePlacesChecked_ = true;
    // Members of object streams a repair could not decrypt yet would be lost.
    if (document_.repairScan_)
        return Refuse("objects in object streams that cannot be decrypted yet would be lost");
    const bool planned = PlanObjectStreams();
    if (planned && !WrittenObjectsReadWhole()) return false;
    // What planning read of a mapped source is read again only if needed.
    document_.SourceText.Release(0, static_cast<int64_t>(document_.SourceText.size()));
    return planned;
}

bool TDocumentWriter::WrittenObjectsReadWhole() {
    for (TItem& item : items_) {
        if (item.Action != TAction::Write) continue;
        TPDFIndObj& entry = *item.Entry;
        const TPDFObject* value = entry.ObjectValue();
        // Read as null: written from its value, its content would be lost. It may only be
        // copied as it is.
        if (entry.Refusal != TParseRefusal::None) return Refuse(document_.RefusedObjectText(entry));
        if (entry.Compressed || entry.CreatedInMemory || entry.SourceOffset <= 0 ||
            entry.SourceLength <= 0 || As<TPDFStream>(value) != nullptr)
            continue;
        if (SourceHoldsStream(entry))
            return Refuse("object " + std::to_string(entry.ObjectNumber) +
                          " is a stream whose end cannot be found (no \"endstream\", and its "
                          "Length does not end the object): writing it would lose its content");
    }
    return true;
}

bool TDocumentWriter::SourceHoldsStream(TPDFIndObj& entry) {
    TObjectScanner scanner(reader_.Bytes(entry.SourceOffset, entry.SourceLength));
    scanner.SkipWhite(MaxHeaderBlanks);
    bool isDictionary = false;
    TLengthEntry length;
    return scanner.Header(entry.ObjectNumber, entry.Generation) &&
           scanner.Value(isDictionary, length) && isDictionary && scanner.Keyword("stream");
}

bool TPDFDocument::CanAppendUpdate() const {
    return !Repaired && !repairScan_ && !SectionOffsets.empty() && !SourceText.empty() &&
           failedSections_.count(SectionOffsets.front()) == 0;
}

bool TDocumentWriter::Refuse(std::string reason) {
    document_.SaveRefusal = std::move(reason);
    return false;
}

bool TDocumentWriter::RefuseMember(const TPDFIndObj& entry) {
    return Refuse("object " + std::to_string(entry.ObjectNumber) +
                  " could not be read out of object stream " +
                  std::to_string(entry.ContainerNumber) +
                  ": the stream is damaged or decodes to more than " +
                  std::to_string(MaxDecodedSize >> 20) + " MiB");
}

void TDocumentWriter::Plan() {
    items_.clear();
    containers_.clear();
    members_.clear();
    misplaced_ = false;
    largest_ = 0;

    TPDFDocument& d = document_;
    // Cross-reference streams the load read: the old table, which nothing refers to. A copy
    // would also be read as an ordinary object, whose strings a reader decrypts although the
    // stream's never were.
    const std::unordered_set<int64_t> sections(d.SectionOffsets.begin(), d.SectionOffsets.end());
    std::unordered_set<int32_t> containerNumbers;
    std::vector<TPDFIndObj*> plain;
    std::vector<TPDFIndObj*> later;
    for (const auto& pointer : d.ObjectList) {
        TPDFIndObj& entry = *pointer;
        largest_ = std::max(largest_, entry.ObjectNumber);
        if (entry.Compressed) containerNumbers.insert(entry.ContainerNumber);
        // An object without text in the source (made in memory, also one a save before
        // encrypted) follows the source's objects, whatever saves came before.
        if (entry.CreatedInMemory || entry.Compressed ||
            (entry.SourceOffset <= 0 && entry.SourceLength <= 0)) {
            later.push_back(&entry);
        } else {
            plain.push_back(&entry);
        }
    }
    std::stable_sort(plain.begin(), plain.end(), [](const TPDFIndObj* a, const TPDFIndObj* b) {
        return a->SourceOffset < b->SourceOffset;
    });

    // Planning reads the head and the end of every object; pages read behind go back.
    constexpr int64_t ReleaseStep = 16 * MiB;
    int64_t released = 0;
    for (TPDFIndObj* entry : plain) {
        if (entry->SourceOffset - released >= ReleaseStep) {
            d.SourceText.Release(released, entry->SourceOffset - released);
            released = entry->SourceOffset;
        }
        TItem item{entry};
        if (containerNumbers.count(entry->ObjectNumber) != 0) {
            item.Action =
                objectStreams_ == TObjectStreams::Keep ? TAction::Container : TAction::Leave;
        } else if (entry->SourceLength > 0 && sections.count(entry->SourceOffset) != 0) {
            item.Action = TAction::Leave;
        } else if (!entry->Changed() && FindExtent(*entry, item.Start, item.End)) {
            item.Action = TAction::Copy;
        } else {
            // A damaged object is written as it was read, not copied with whatever
            // surrounds it in the source.
            misplaced_ = misplaced_ || d.Misplaced(*entry);
            item.Action = TAction::Write;
        }
        items_.push_back(item);
    }
    for (TPDFIndObj* entry : later)
        items_.push_back({entry, entry->Compressed && !entry->CreatedInMemory ? TAction::Member
                                                                              : TAction::Write});
}

bool TDocumentWriter::PlanUpdate() {
    items_.clear();
    largest_ = 0;
    TPDFDocument& d = document_;
    for (const auto& pointer : d.ObjectList) {
        TPDFIndObj& entry = *pointer;
        largest_ = std::max(largest_, entry.ObjectNumber);
        if (!entry.Changed()) continue;
        if (entry.ContainerUnreadable) return RefuseMember(entry);
        items_.push_back({&entry, TAction::Write});
    }
    // Numbers the source's sections counted stay taken, free ones past the last object too.
    if (auto* size = As<TPDFNumeric>(d.Trailer->GetValue("Size", true)); size != nullptr) {
        const int64_t counted = size->AsInteger();
        if (counted > largest_ && counted <= std::numeric_limits<int32_t>::max())
            largest_ = static_cast<int32_t>(counted - 1);
    }
    previousSection_ = d.SectionOffsets.front();
    const std::string_view head = reader_.Bytes(previousSection_, 64);
    const size_t word = head.find_first_not_of("\t\n\f\r ");
    streamTable_ = word == std::string_view::npos || !head.substr(word).starts_with("xref");
    if (streamTable_ && largest_ == std::numeric_limits<int32_t>::max())
        return Refuse("no object number is left for the cross-reference stream");
    return true;
}

bool TDocumentWriter::FindExtent(TPDFIndObj& entry, int64_t& start, int64_t& end) {
    if (entry.Compressed || entry.SourceOffset <= 0 || entry.SourceLength <= 0) return false;
    const std::string_view text = reader_.Bytes(entry.SourceOffset, entry.SourceLength);
    TObjectScanner scanner(text);
    scanner.SkipWhite(MaxHeaderBlanks);
    const size_t header = scanner.Position();
    bool isDictionary = false;
    TLengthEntry length;
    if (!scanner.Header(entry.ObjectNumber, entry.Generation) ||
        !scanner.Value(isDictionary, length)) {
        return false;
    }
    if (!scanner.Keyword("endobj")) {
        if (!isDictionary || !scanner.Keyword("stream")) return false;
        if (!length.Value && length.Reference > 0) {
            TPDFIndObj* holder = document_.FindObject(length.Reference);
            auto* number = As<TPDFNumeric>(holder != nullptr ? holder->ObjectValue() : nullptr);
            if (number != nullptr) length.Value = number->AsInteger();
        }
        if (!length.Value || !scanner.StreamData(*length.Value)) return false;
    }
    // The line end after "endobj" goes along, so that runs of objects join up.
    scanner.SkipWhite(EndstreamSlack);
    start = entry.SourceOffset + static_cast<int64_t>(header);
    end = entry.SourceOffset + static_cast<int64_t>(scanner.Position());
    return true;
}

bool TDocumentWriter::PlanObjectStreams() {
    TPDFDocument& d = document_;
    if (objectStreams_ == TObjectStreams::Dissolve) {
        // Members that were never parsed are parsed now; one whose text could not be taken
        // out of its object stream would otherwise be written as null over its content.
        for (TItem& item : items_) {
            if (item.Action != TAction::Member) continue;
            if (!item.Entry->Parsed) item.Entry->ParseIndirectObject();
            if (item.Entry->ContainerUnreadable) return RefuseMember(*item.Entry);
            item.Action = TAction::Write;
        }
        return true;
    }

    // The members the table places in each container.
    std::unordered_map<int32_t, size_t> placed;
    for (TItem& item : items_) {
        if (item.Action == TAction::Container)
            containers_[item.Entry->ObjectNumber].Entry = item.Entry;
        if (item.Action == TAction::Member) ++placed[item.Entry->ContainerNumber];
    }
    for (auto& [number, container] : containers_) {
        TPDFIndObj& entry = *container.Entry;
        const bool whole = !entry.Changed() && FindExtent(entry, container.Start, container.End);
        const auto read = d.OpenObjectStream(number, nullptr, container.Stream);
        if (read == TPDFDocument::MemberRead::NotYet) {
            // Encrypted with a key not known yet: nothing in it can have changed, and it is
            // copied as it is.
            if (!whole)
                return Refuse("object stream " + std::to_string(number) +
                              " cannot be decrypted yet and is not one whole object");
            container.Fate = TFate::Copy;
            continue;
        }
        if (read != TPDFDocument::MemberRead::Found) continue;  // its members are unreadable
        // The members of the newest revision that stand where the table says, unchanged;
        // anything else in it (an older revision's object, one written on its own) goes.
        bool allKept = true;
        int64_t member = 0;
        std::string_view body;
        for (int64_t k = 0; container.Stream->Member(k, member, body); ++k) {
            TPDFIndObj* found = member >= 1 && member <= std::numeric_limits<int32_t>::max()
                                    ? d.FindObject(static_cast<int32_t>(member))
                                    : nullptr;
            const bool live = found != nullptr && found->Compressed &&
                              found->ContainerNumber == number && found->IndexInContainer == k &&
                              !found->CreatedInMemory;
            if (!live || found->Changed()) {
                allKept = false;
                continue;
            }
            container.Kept.emplace_back(found, body);
        }
        // A container whose data does not give every member the table places in it (it
        // decodes past the bound, or its header lacks some) is not copied: what it holds is
        // not known.
        if (allKept && whole && !container.Kept.empty() &&
            container.Kept.size() == placed[number]) {
            container.Fate = TFate::Copy;
        } else {
            container.Fate = container.Kept.empty() ? TFate::Drop : TFate::Rebuild;
        }
        // Only a container written again needs its decoded members; a file has hundreds.
        if (container.Fate != TFate::Rebuild) {
            container.Kept = {};
            container.Stream.reset();
            d.ForgetObjectStream(number);
        }
        // Nor are the pages its data was read from, with those the kernel mapped around them.
        constexpr int64_t MappedAround = 64 * KiB;
        d.SourceText.Release(std::max<int64_t>(entry.SourceOffset - MappedAround, 0),
                             entry.SourceLength + 2 * MappedAround);
    }

    for (TItem& item : items_) {
        if (item.Action != TAction::Member) continue;
        TPDFIndObj& entry = *item.Entry;
        auto it = containers_.find(entry.ContainerNumber);
        if (it != containers_.end() && it->second.Fate == TFate::Copy) {
            members_[&entry] = {entry.ContainerNumber, entry.IndexInContainer};
            continue;
        }
        if (it != containers_.end() && it->second.Fate == TFate::Rebuild) {
            const auto& kept = it->second.Kept;
            auto at = std::find_if(kept.begin(), kept.end(),
                                   [&](const auto& pair) { return pair.first == &entry; });
            if (at != kept.end()) {
                members_[&entry] = {entry.ContainerNumber, at - kept.begin()};
                continue;
            }
        }
        // Changed, or its container is gone or unreadable: written on its own, as read.
        if (!entry.Parsed) entry.ParseIndirectObject();
        if (entry.ContainerUnreadable) return RefuseMember(entry);
        item.Action = TAction::Write;
    }
    streamTable_ = !members_.empty();
    if (streamTable_ && largest_ == std::numeric_limits<int32_t>::max()) {
        // No number is left for the cross-reference stream.
        objectStreams_ = TObjectStreams::Dissolve;
        Plan();
        return PlanObjectStreams();
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Writing

TPDFSourceCopy::TPDFSourceCopy(const TPDFSourceText& source, TByteStream& stream)
    : source_(source), stream_(stream) {
    if (source.FileHandle() < 0 || source.empty()) return;
    if (stream.Position() != 0 || stream.Size() != 0 || !stream.Truncate(0)) return;
    try {
        copy_ = std::async(std::launch::async, [this] { return Run(); });
        started_ = true;
    } catch (const std::system_error&) {
        // No thread to copy with: the save writes the file object by object.
    }
}

TPDFSourceCopy::~TPDFSourceCopy() {
    stop_ = true;
    if (copy_.valid()) copy_.wait();
}

int64_t TPDFSourceCopy::Run() {
    // In pieces, so that a job that ends early does not wait for a whole large copy.
    constexpr int64_t Piece = 32 * MiB;
    const auto size = static_cast<int64_t>(source_.size());
    int64_t done = 0;
    while (done < size && !stop_) {
        const int64_t copied = stream_.CopyFrom(source_.FileHandle(), source_.FileOffset() + done,
                                                std::min(Piece, size - done));
        if (copied == TByteStream::CopyUnsupported && done == 0) return copied;
        if (copied <= 0) return TByteStream::CopyFailed;
        done += copied;
    }
    return done;
}

int64_t TPDFSourceCopy::Wait() {
    if (!result_) result_ = copy_.valid() ? copy_.get() : TByteStream::CopyUnsupported;
    return *result_;
}

bool TPDFSourceCopy::Covers(const TPDFSourceText& source, const TByteStream& stream) const {
    return started_ && &stream == &stream_ && source.FileHandle() == source_.FileHandle() &&
           source.FileOffset() == source_.FileOffset() && source.size() == source_.size();
}

void TDocumentWriter::StartCopy(TByteStream& stream, TPDFSourceCopy* given) {
    if (given != nullptr && given->Covers(document_.SourceText, stream)) {
        copy_ = given;
        return;
    }
    if (given != nullptr && given->Started() && given->Wait() != TByteStream::CopyUnsupported) {
        // Bytes of something else: away with them.
        if (!stream.Truncate(0) || stream.Seek(0, TSeekOrigin::Beginning) != 0) return;
    }
    ownCopy_ = std::make_unique<TPDFSourceCopy>(document_.SourceText, stream);
    if (ownCopy_->Started()) copy_ = ownCopy_.get();
}

void TDocumentWriter::Abandon(TByteStream& stream) {
    if (copy_ == nullptr || copy_->Wait() == TByteStream::CopyUnsupported) return;
    stream.Truncate(0);
    stream.Seek(0, TSeekOrigin::Beginning);
}

bool TDocumentWriter::Write(TByteStream& stream) {
    TPDFDocument& d = document_;
    const int32_t state = d.EncryptionState();
    security_ = state == 1 ? StandardSecurityOf(d) : nullptr;
    canEncrypt_ = security_ != nullptr && security_->HasFileKey();
    // Rows for every number up to the largest, unless that is far more than the objects
    // present (a hostile, sparse numbering): then only the numbers in use, in runs.
    rowCount_ = static_cast<int64_t>(largest_) + (streamTable_ ? 2 : 1);
    // An update names only the objects it holds.
    dense_ =
        !incremental_ &&
        rowCount_ <= static_cast<int64_t>(d.ObjectList.size()) * DenseTableFactor + DenseTableSlack;
    denseRows_.clear();
    sparseRows_.clear();
    if (dense_) denseRows_.resize(static_cast<size_t>(rowCount_));

    bool patched = false;
    if (incremental_) {
        if (!Append(stream)) return false;
    } else if (copy_ != nullptr) {
        const int64_t copied = copy_->Wait();
        if (copied == TByteStream::CopyUnsupported) {
            // Nothing was written.
        } else if (copied != static_cast<int64_t>(d.SourceText.size())) {
            // Short: the file lost its end while it was copied.
            return Refuse("the file lost its end while it was copied");
        } else if (!(patched = PatchCopy(stream))) {
            if (!stream.Truncate(0) || stream.Seek(0, TSeekOrigin::Beginning) != 0) return false;
        }
    }
    if (!patched && !incremental_) {
        const int64_t start = stream.Position();
        TOutput out(stream, start < 0 ? 0 : start, d.SourceText);
        WriteHeader(out);
        WriteObjects(out, false);
        WriteEnd(out);
    }
    // Zeros read in place of a page the file lost while it was mapped.
    if (d.SourceText.Damaged()) return Refuse("the file changed while it was read");

    d.EntryTable.clear();
    for (const auto& [number, row] : SortedRows()) {
        TPDFDocument::TEntryRecord record{number, 0, 0, row.Type != 'f', 0, 0, row.Type == 'c'};
        if (row.Type == 'c') {
            record.ContainerNumber = static_cast<int32_t>(row.Field2);
            record.IndexInContainer = row.Field3;
        } else {
            record.Offset = row.Field2;
            record.Generation = static_cast<int32_t>(row.Field3);
        }
        d.EntryTable.push_back(record);
    }
    return true;
}

bool TDocumentWriter::Append(TByteStream& stream) {
    const std::string_view source = document_.SourceText;
    const auto size = static_cast<int64_t>(source.size());
    // Bytes before the header (a wrapper some mail or download tools leave) stay as well: an
    // update keeps every byte of the file, and signatures count them. Offsets count from the
    // header, as the old sections' do.
    const std::string_view before = document_.SourceText.BeforeView();
    bool copied = false;
    if (copy_ != nullptr) {
        const int64_t got = copy_->Wait();
        if (got != TByteStream::CopyUnsupported && got != size)
            return Refuse("the file lost its end while it was copied");
        copied = got == size;
        // That copy starts at the header: written again, whole.
        if (copied && !before.empty()) {
            if (!stream.Truncate(0) || stream.Seek(0, TSeekOrigin::Beginning) != 0)
                return Refuse("the update cannot follow the source in this stream");
            copied = false;
        }
    }
    if (copied ? stream.Seek(size, TSeekOrigin::Beginning) != size : stream.Position() > 0)
        return Refuse("the update cannot follow the source in this stream");
    TOutput out(stream, copied ? size : -static_cast<int64_t>(before.size()), document_.SourceText);
    if (!copied) {
        out.Write(before);
        out.Copy(0, size);
    }
    if (source.back() != '\n' && source.back() != '\r') out.Write("\n");
    WriteObjects(out, false);
    WriteEnd(out);
    return true;
}

bool TDocumentWriter::PatchCopy(TByteStream& stream) {
    const std::string_view source = document_.SourceText;
    // The header line, with the comment lines that follow it, stays; its version may change
    // where the new one is as long.
    if (!source.starts_with("%PDF-")) return false;
    const std::string& version = document_.HeaderVersion;
    const std::string_view wanted =
        streamTable_ && VersionBelow(version, 1.5) ? std::string_view("1.5") : version;
    size_t header = 5;
    while (header < source.size() &&
           (IsPdfDigit(source[header]) || source[header] == '.'))
        ++header;
    const std::string_view had = source.substr(5, header - 5);
    if (had.size() != wanted.size()) return false;

    // The unchanged objects kept where they are, in file order.
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (const TItem& item : items_) {
        if (item.Action == TAction::Copy) kept.emplace_back(item.Start, item.End);
        if (item.Action == TAction::Container) {
            const TContainer& container = containers_.at(item.Entry->ObjectNumber);
            if (container.Fate == TFate::Copy) kept.emplace_back(container.Start, container.End);
        }
    }
    std::sort(kept.begin(), kept.end());
    int64_t headerEnd = static_cast<int64_t>(header);
    for (;;) {
        const size_t line = source.find_first_of("\r\n", static_cast<size_t>(headerEnd));
        if (line == std::string_view::npos) return false;
        size_t next = source.find_first_not_of("\r\n", line);
        if (next == std::string_view::npos) next = source.size();
        headerEnd = static_cast<int64_t>(next);
        if (source[next < source.size() ? next : 0] != '%' || next >= source.size()) break;
        if (!kept.empty() && headerEnd >= kept.front().first) break;
    }
    if (!kept.empty() && kept.front().first < headerEnd) return false;

    // What lies between them is blanked out, unless there is much of it.
    std::vector<std::pair<int64_t, int64_t>> gaps;
    int64_t blank = 0;
    int64_t at = headerEnd;
    for (const auto& [start, end] : kept) {
        if (start < at) return false;  // objects that overlap are not copied as they stand
        if (start > at) {
            gaps.emplace_back(at, start);
            blank += start - at;
        }
        at = end;
    }
    const int64_t keptEnd = at;
    if (blank > static_cast<int64_t>(source.size()) / MostBlankShare + MostBlankFloor ||
        gaps.size() > MostBlankGaps)
        return false;

    if (had != wanted) {
        if (stream.Seek(5, TSeekOrigin::Beginning) != 5) return false;
        TOutput patch(stream, 5, document_.SourceText);
        patch.Write(wanted);
        patch.Flush();
    }
    const std::string spaces(static_cast<size_t>(std::min<int64_t>(blank, 64 * KiB)), ' ');
    for (const auto& [start, end] : gaps) {
        if (stream.Seek(start, TSeekOrigin::Beginning) != start) return false;
        TOutput patch(stream, start, document_.SourceText);
        for (int64_t left = end - start; left > 0;) {
            const int64_t piece = std::min<int64_t>(left, static_cast<int64_t>(spaces.size()));
            patch.Write(std::string_view(spaces).substr(0, static_cast<size_t>(piece)));
            left -= piece;
        }
        patch.Flush();
    }
    if (!stream.Truncate(keptEnd) || stream.Seek(keptEnd, TSeekOrigin::Beginning) != keptEnd)
        throw std::runtime_error("the copy could not be cut");

    TOutput out(stream, keptEnd, document_.SourceText);
    const char last = source[static_cast<size_t>(keptEnd - 1)];
    if (last != '\n' && last != '\r') out.Write("\n");
    WriteObjects(out, true);
    WriteEnd(out);
    return true;
}

void TDocumentWriter::WriteEnd(TOutput& out) {
    TPDFDocument& d = document_;
    for (std::string_view key : OldTableKeys)
        d.Trailer->RemoveKey(key);
    if (incremental_)
        d.Trailer->SetValue("Prev", d.Structure.NewNumber(static_cast<double>(previousSection_)));
    // Size covers every number the table can name.
    d.Trailer->SetValue("Size", d.Structure.NewNumber(static_cast<double>(rowCount_)));
    const int64_t section =
        streamTable_ ? WriteCrossReferenceStream(out) : WriteCrossReferenceTable(out);
    WriteTrailer(out, section, !streamTable_);
    out.Flush();
}

void TDocumentWriter::WriteHeader(TOutput& out) {
    // Object streams and their table came with PDF 1.5.
    const std::string& version = document_.HeaderVersion;
    out.Write("%PDF-");
    out.Write(streamTable_ && VersionBelow(version, 1.5) ? std::string_view("1.5") : version);
    out.Write("\n");
    out.Write("\x25\xE2\xE3\xCF\xD3\x0A");
}

void TDocumentWriter::WriteObjects(TOutput& out, bool inPlace) {
    for (size_t i = 0; i < items_.size(); ++i) {
        TItem& item = items_[i];
        TPDFIndObj& entry = *item.Entry;
        switch (item.Action) {
            case TAction::Copy: {
                if (inPlace) {
                    SetRow(entry.ObjectNumber, {'n', item.Start, std::max(entry.Generation, 0)});
                    break;
                }
                // Objects that follow each other in the source go in one piece.
                size_t last = i;
                while (last + 1 < items_.size() && items_[last + 1].Action == TAction::Copy &&
                       items_[last + 1].Start == items_[last].End) {
                    ++last;
                }
                const int64_t runStart = out.Position();
                for (size_t k = i; k <= last; ++k) {
                    SetRow(items_[k].Entry->ObjectNumber,
                           {'n', runStart + items_[k].Start - item.Start,
                            std::max(items_[k].Entry->Generation, 0)});
                }
                CopyRun(out, item.Start, items_[last].End);
                i = last;
                break;
            }
            case TAction::Write:
                WriteObject(out, entry);
                break;
            case TAction::Member: {
                const auto& [container, index] = members_.at(&entry);
                SetRow(entry.ObjectNumber, {'c', container, index});
                break;
            }
            case TAction::Container: {
                TContainer& container = containers_.at(entry.ObjectNumber);
                if (container.Fate == TFate::Copy && inPlace) {
                    SetRow(entry.ObjectNumber,
                           {'n', container.Start, std::max(entry.Generation, 0)});
                } else if (container.Fate == TFate::Copy) {
                    SetRow(entry.ObjectNumber,
                           {'n', out.Position(), std::max(entry.Generation, 0)});
                    CopyRun(out, container.Start, container.End);
                } else if (container.Fate == TFate::Rebuild) {
                    WriteObjectStream(out, container);
                } else {
                    SetRow(entry.ObjectNumber, {});
                }
                break;
            }
            case TAction::Leave:
                SetRow(entry.ObjectNumber, {});
                break;
        }
    }
}

void TDocumentWriter::CopyRun(TOutput& out, int64_t start, int64_t end) {
    out.Copy(start, end - start);
    // The next object starts on a line of its own.
    const char last = std::string_view(document_.SourceText)[static_cast<size_t>(end - 1)];
    if (last != '\n' && last != '\r') out.Write("\n");
}

void TDocumentWriter::WriteObject(TOutput& out, TPDFIndObj& entry) {
    if (!entry.Parsed) entry.ParseIndirectObject();
    // Without the key, a new or decrypted object would stand in clear in an encrypted file.
    if (document_.EncryptionState() != 0 && !canEncrypt_ &&
        (entry.CreatedInMemory || entry.Decrypted))
        throw std::runtime_error("object " + std::to_string(entry.ObjectNumber) +
                                 " would stand in clear in an encrypted file");
    // An object of the source written from its value: the saved file must give back the data
    // written, which the check after the save compares.
    const bool audited =
        As<TPDFStream>(entry.Value) != nullptr && !entry.CreatedInMemory && !entry.Changed();
    if (canEncrypt_ && entry.CreatedInMemory) {
        // Plain values made in memory are encrypted like the rest of the file.
        entry.Decrypted = true;
        entry.CreatedInMemory = false;
    }
    if (canEncrypt_ && entry.Decrypted) security_->EncryptIndirectObject(entry);
    if (auto* stream = As<TPDFStream>(entry.Value); audited && stream != nullptr) {
        document_.WrittenStreams.push_back({entry.ObjectNumber,
                                            std::hash<std::string_view>()(stream->RawData),
                                            stream->RawData.size()});
    }
    std::string text =
        std::to_string(entry.ObjectNumber) + " " + std::to_string(entry.Generation) + " obj\n";
    if (entry.Value != nullptr) {
        entry.Value->WriteText(text);
    } else {
        text += "null";
    }
    if (text.back() != '\n') text += '\n';
    text += "endobj\n";
    SetRow(entry.ObjectNumber, {'n', out.Position(), std::max(entry.Generation, 0)});
    out.Write(text);
}

void TDocumentWriter::WriteObjectStream(TOutput& out, TContainer& container) {
    std::string header;
    std::string bodies;
    for (const auto& [member, body] : container.Kept) {
        header += std::to_string(member->ObjectNumber) + " " + std::to_string(bodies.size()) + " ";
        bodies += body;
        if (bodies.empty() || !IsPdfWhite(bodies.back())) bodies += '\n';
    }
    header.back() = '\n';
    TPDFStructure& pool = document_.Structure;
    TPDFStream* stream = pool.NewStream(header + bodies, true);
    stream->Dictionary->SetValue("Type", pool.NewName("ObjStm"));
    stream->Dictionary->SetValue("N", pool.NewNumber(static_cast<double>(container.Kept.size())));
    stream->Dictionary->SetValue("First", pool.NewNumber(static_cast<double>(header.size())));
    const TPDFIndObj& entry = *container.Entry;
    if (document_.EncryptionState() != 0) {
        // Decrypted to be read, so encrypted again to be written; Prepare refused the save
        // when no key was known.
        if (!canEncrypt_) throw std::runtime_error("an object stream cannot be encrypted");
        security_->EncryptObject(security_->ObjectKey(entry.ObjectNumber, entry.Generation),
                                 stream);
    }
    std::string text =
        std::to_string(entry.ObjectNumber) + " " + std::to_string(entry.Generation) + " obj\n";
    stream->WriteText(text);
    text += "\nendobj\n";
    SetRow(entry.ObjectNumber, {'n', out.Position(), std::max(entry.Generation, 0)});
    out.Write(text);
    std::string().swap(stream->RawData);
}

int64_t TDocumentWriter::WriteCrossReferenceTable(TOutput& out) {
    const int64_t position = out.Position();
    out.Write("xref\n");
    if (dense_) {
        denseRows_[0] = {'f', 0, MaxGeneration};
        out.Write("0 " + std::to_string(denseRows_.size()) + "\n");
        for (const TRow& row : denseRows_)
            out.Write(TableRow(row));
        return position;
    }
    const auto rows = SortedRows();
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j].first == rows[j - 1].first + 1)
            ++j;
        out.Write(std::to_string(rows[i].first) + " " + std::to_string(j - i) + "\n");
        for (size_t k = i; k < j; ++k)
            out.Write(TableRow(rows[k].second));
        i = j;
    }
    return position;
}

int64_t TDocumentWriter::WriteCrossReferenceStream(TOutput& out) {
    const int32_t number = largest_ + 1;
    const int64_t position = out.Position();
    SetRow(number, {'n', position, 0});
    const auto rows = SortedRows();
    int64_t widest2 = 0;
    int64_t widest3 = 0;
    for (const auto& [n, row] : rows) {
        widest2 = std::max(widest2, row.Field2);
        widest3 = std::max(widest3, row.Field3);
    }
    const int w2 = FieldWidth(widest2);
    const int w3 = FieldWidth(widest3);
    const size_t columns = static_cast<size_t>(1 + w2 + w3);

    // Rows with the PNG "up" predictor: each row as its difference from the one before, which
    // is mostly zeros and compresses well.
    std::string data;
    data.reserve(rows.size() * (columns + 1));
    std::string previous(columns, '\0');
    std::string current;
    std::vector<std::pair<int64_t, int64_t>> subsections;
    for (const auto& [n, row] : rows) {
        if (subsections.empty() || subsections.back().first + subsections.back().second != n) {
            subsections.emplace_back(n, 0);
        }
        ++subsections.back().second;
        current.clear();
        current += static_cast<char>(row.Type == 'n' ? 1 : row.Type == 'c' ? 2 : 0);
        PutField(current, row.Field2, w2);
        PutField(current, row.Field3, w3);
        data += '\x02';
        for (size_t i = 0; i < columns; ++i)
            data += static_cast<char>(static_cast<uint8_t>(current[i]) -
                                      static_cast<uint8_t>(previous[i]));
        previous.swap(current);
    }

    TPDFStructure& pool = document_.Structure;
    // The trailer's entries, shared with it.
    TPDFDictionary* dictionary = pool.NewDictionary();
    dictionary->Assign(*document_.Trailer);
    dictionary->SetValue("Type", pool.NewName("XRef"));
    dictionary->SetValue("W", pool.NewNumberArray({1, w2, w3}));
    if (!dense_) {
        TPDFArray* index = pool.NewArray();
        for (const auto& [first, count] : subsections) {
            index->Add(pool.NewNumber(static_cast<double>(first)));
            index->Add(pool.NewNumber(static_cast<double>(count)));
        }
        dictionary->SetValue("Index", index);
    }
    TPDFDictionary* parms = pool.NewDictionary();
    parms->SetValue("Columns", pool.NewNumber(static_cast<double>(columns)));
    parms->SetValue("Predictor", pool.NewNumber(12));
    dictionary->SetValue("DecodeParms", parms);
    TPDFStream* stream = pool.NewStreamWith(dictionary, {});
    stream->SetData(data, true);

    std::string text = std::to_string(number) + " 0 obj\n";
    stream->WriteText(text);
    text += "\nendobj\n";
    out.Write(text);
    // The stream stays in the pool, which frees it with the rest; its data need not.
    std::string().swap(stream->RawData);
    return position;
}

void TDocumentWriter::WriteTrailer(TOutput& out, int64_t sectionPosition, bool withDictionary) {
    if (withDictionary) {
        out.Write("trailer\n");
        out.Write(document_.Trailer->WriteText());
    }
    out.Write("startxref\n");
    out.Write(std::to_string(sectionPosition));
    out.Write("\n%%EOF\n");
}

void TDocumentWriter::SetRow(int32_t number, const TRow& row) {
    if (number < 0) return;
    if (dense_) {
        if (static_cast<size_t>(number) < denseRows_.size())
            denseRows_[static_cast<size_t>(number)] = row;
    } else {
        sparseRows_.emplace_back(number, row);
    }
}

std::vector<std::pair<int32_t, TRow>> TDocumentWriter::SortedRows() const {
    std::vector<std::pair<int32_t, TRow>> rows;
    if (dense_) {
        rows.reserve(denseRows_.size());
        for (size_t n = 0; n < denseRows_.size(); ++n)
            rows.emplace_back(static_cast<int32_t>(n), denseRows_[n]);
    } else {
        rows = sparseRows_;
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The last row written for a number counts.
        std::vector<std::pair<int32_t, TRow>> unique;
        for (const auto& row : rows) {
            if (!unique.empty() && unique.back().first == row.first) {
                unique.back() = row;
            } else {
                unique.push_back(row);
            }
        }
        rows.swap(unique);
        std::erase_if(rows, [](const auto& r) { return r.first == 0; });
        rows.insert(rows.begin(), {0, TRow{}});
    }
    if (!rows.empty()) rows[0].second = {'f', 0, MaxGeneration};
    return rows;
}

// ---------------------------------------------------------------------------------------

bool TPDFDocument::SaveDocumentTo(std::u16string_view fileName, TObjectStreams objectStreams,
                                  TSaveForm form) {
    try {
        TDocumentWriter writer(*this, objectStreams, form);
        // The refusal comes before the file is touched.
        if (!writer.Prepare()) return false;
        ZUvuviZORWideFileStream stream(fileName, FileModeCreate);
        writer.StartCopy(stream);
        return writer.Write(stream);
    } catch (const std::exception& e) {
        if (SaveRefusal.empty()) SaveRefusal = e.what();
        return false;
    }
}

bool TPDFDocument::WriteDocument(TByteStream& stream, TObjectStreams objectStreams,
                                 TPDFSourceCopy* copy, TSaveForm form) {
    EntryTable.clear();
    try {
        TDocumentWriter writer(*this, objectStreams, form);
        writer.StartCopy(stream, copy);
        if (!writer.Prepare()) {
            // A refused save leaves the stream as it found it.
            writer.Abandon(stream);
            return false;
        }
        return writer.Write(stream);
    } catch (const std::exception& e) {
        if (SaveRefusal.empty()) SaveRefusal = e.what();
        return false;
    }
}

}  // namespace pdf
