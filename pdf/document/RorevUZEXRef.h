#pragma once

// Finds and reads the cross-reference data of a PDF file held in memory: classic "xref"
// tables with their trailers, cross-reference streams, the hybrid "XRefStm" link and the
// "Prev" chain of older sections. The reader keeps no table of its own; every entry,
// trailer and section offset goes to the owner through the events, newest section first.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFStructure;
class TPDFDictionary;

class TPDFXRefReader {
public:
    // `source` is the whole file; it is not copied and must outlive the reader.
    explicit TPDFXRefReader(std::string_view source);

    // (number, a, type, b): 'n' offset/generation, 'c' container/index, 'f' free fields,
    // ' ' an entry of an unknown stream type. A damaged table passes its type byte on as
    // it is. Numbers outside 0 .. INT32_MAX are never reported.
    std::function<void(int32_t number, int64_t a, char type, int64_t b)> OnEntry;
    // The trailer dictionary of a table, or the dictionary of a cross-reference stream.
    std::function<void(const std::string& trailerText)> OnTrailer;
    // The section offset when reading starts, its negation when the section failed.
    std::function<void(int64_t offset)> OnSection;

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
    std::optional<Links> ReadStreamData(int64_t p, TPDFStructure& pool);
    void ReportStreamEntries(const TPDFDictionary& dictionary, std::string_view data);
    bool Spend(int64_t bytes);

    std::string_view source_;
    std::vector<Frame> stack_;
    std::unordered_map<int64_t, State> states_;
    int64_t workLeft_ = 0;
};

}  // namespace pdf
