#pragma once

// Finds and reads the cross-reference data of a PDF file held in memory: classic "xref"
// tables with their trailers, cross-reference streams, the hybrid "XRefStm" link and the
// "Prev" chain of older sections. The reader keeps no table of its own; every entry,
// trailer and section offset goes to the owner through the events, newest section first.
//
// The full load and the direct reader walk the same sections; where they meet damage
// differently, TXRefRules names the difference.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RorevUZELimits.h"

namespace pdf {

class TPDFStructure;
class TPDFDictionary;
class TPDFObject;

// How a walk reads sections that are not as they should be. The defaults are the full load's;
// the direct reader's are DirectXRefRules() in RorevUZESmartAccess.
struct TXRefRules {
    // Where a section is looked for near the offset a startxref or a link names.
    enum class TProbe : uint8_t {
        // "xref", or the " obj" of a stream, within SectionProbeWindow; the section's start is
        // reported and a section is known by where its data start.
        Keyword,
        // "xref", or the "<<" of a stream's dictionary, within DirectSectionWindow; the offset
        // named is reported and a section is known by it.
        Dictionary,
    };
    // How a table's subsection headers and rows read.
    enum class TRows : uint8_t {
        // Integers up to each row's line end; a header cut short fails the section.
        Lines,
        // Digit columns padded with blanks, in rows of 20 bytes or of 19 where a single
        // end-of-line byte closes them; a header that does not read ends the rows.
        Columns,
    };
    // Where a table's trailer dictionary is parsed from.
    enum class TTrailer : uint8_t {
        AfterKeyword,
        // The first "<<" after the keyword, up to the last ">>" of the window.
        FirstOpen,
    };
    // What a stream named by a table's "XRefStm" is.
    enum class THybrid : uint8_t {
        // A section with a trailer and links of its own.
        Section,
        // Only entries for the rows its table left free (OnHybridEntry); its failure is
        // ignored.
        EntriesOnly,
    };
    // How a cross-reference stream's fields read.
    enum class TFields : uint8_t {
        // At most 8 bytes wide, saturating; an entry of an unknown type is reported as ' '.
        Saturating,
        // Any width whose value fits 63 bits; entries of unknown types, with a value that does
        // not fit or a third field beyond INT32_MAX are left out.
        Fitting,
    };

    TProbe Probe = TProbe::Keyword;
    TRows Rows = TRows::Lines;
    TTrailer Trailer = TTrailer::AfterKeyword;
    THybrid Hybrid = THybrid::Section;
    TFields Fields = TFields::Saturating;
    // A table's "Prev" below 1 ends the chain rather than naming a section.
    bool PrevBelowOneEnds = false;
    // Decoded bytes a cross-reference stream may take.
    size_t DecodeLimit = MaxDecodedSize;
};

class TPDFXRefReader {
public:
    // `source` is the whole file; it is not copied and must outlive the reader.
    explicit TPDFXRefReader(std::string_view source, const TXRefRules& rules = {});

    // (number, a, type, b): 'n' offset/generation, 'c' container/index, 'f' free fields,
    // ' ' an entry of an unknown stream type. A damaged table passes its type byte on as
    // it is. Numbers outside 0 .. INT32_MAX are never reported.
    std::function<void(int32_t number, int64_t a, char type, int64_t b)> OnEntry;
    // The trailer dictionary of a table, or the dictionary of a cross-reference stream.
    std::function<void(const std::string& trailerText)> OnTrailer;
    // The section offset when reading starts, its negation when the section failed.
    std::function<void(int64_t offset)> OnSection;
    // Entries of a stream read for its table's free rows (THybrid::EntriesOnly).
    std::function<void(int32_t number, int64_t a, char type, int64_t b)> OnHybridEntry;
    // The offset of every in-use row read, whatever number it gives: objects end where others
    // start.
    std::function<void(int64_t offset)> OnObjectOffset;

    // When set, dictionaries are parsed through `Parse` into values the owner keeps (null when
    // it refuses). OnTrailerValue gets every table's trailer and every cross-reference stream's
    // dictionary as soon as it is known to be one, also when the section then fails.
    std::function<TPDFObject*(std::string_view text, size_t& consumed)> Parse;
    std::function<void(TPDFDictionary& trailer)> OnTrailerValue;
    // When set, the walk's work is charged here instead of to an allowance of its own;
    // false ends it as a spent allowance does.
    std::function<bool(int64_t bytes)> OnSpend;

    // Bytes [offset, offset + count) cut to the file; a negative offset reads from 0.
    std::string ReadWindow(int64_t offset, int64_t count) const;
    // The offset after the last "startxref" before the last end-of-file marker, or 0.
    int64_t FindStartXref();
    // Reads the section at `offset` and every section it links to. True when the section
    // and its whole "Prev" chain were read; a chain that comes back to a section already
    // read ends there.
    bool ReadSection(int64_t offset);
    // The same for a table whose "xref" keyword ends right before `position`, or for a
    // cross-reference stream whose " obj" ends right before it, without the probe.
    bool ReadTableSection(int64_t position);
    bool ReadStreamSection(int64_t position);

    int64_t SourceSize() const { return static_cast<int64_t>(source_.size()); }

private:
    enum class Kind { Probe, Table, Stream };
    enum class State { Reading, Succeeded, Failed };

    // What one section's own data (entries and dictionary) says about the sections it
    // links to.
    struct Links {
        std::optional<int64_t> XRefStm;
        std::optional<int64_t> Prev;
    };
    struct Frame {
        int64_t Offset = 0;  // reported through OnSection; none for a direct start
        bool Reported = false;
        int64_t Target = 0;
        Links Next;
        int Stage = 0;
        bool Result = true;
    };

    std::string_view View(int64_t offset, int64_t count) const;
    bool Run(Kind kind, int64_t position);
    // Starts a section: a result when it is over at once, nullopt when a frame was pushed.
    std::optional<bool> Enter(Kind kind, int64_t position, TPDFStructure& pool);
    std::optional<Links> ReadTableData(int64_t p, TPDFStructure& pool);
    std::optional<Links> ReadStreamData(int64_t p, TPDFStructure& pool, bool hybrid = false);
    // The rows of TRows::Columns; false ends the section's rows.
    bool ReadColumnHeader(int64_t& p, int64_t& first, int64_t& count);
    void ReadColumnRows(int64_t& p, int64_t first, int64_t count);
    // The rows of TRows::Lines; false when a header cut short fails the section.
    bool ReadLineRows(int64_t& p);
    TPDFDictionary* ParseTrailer(int64_t found, TPDFStructure& pool);
    void ReadHybridEntries(int64_t offset, TPDFStructure& pool);
    TPDFDictionary* ParseDictionary(std::string_view text, size_t& consumed, TPDFStructure& pool);
    void ReportStreamEntries(const TPDFDictionary& dictionary, std::string_view data, bool hybrid);
    // Entry `k` of a subsection that starts at `first`.
    void Report(bool hybrid, int64_t first, int64_t k, int64_t a, char type, int64_t b);
    bool Spend(int64_t bytes);

    std::string_view source_;
    TXRefRules rules_;
    std::vector<Frame> stack_;
    std::unordered_map<int64_t, State> states_;
    int64_t workLeft_ = 0;
};

}  // namespace pdf
