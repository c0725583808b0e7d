/*
 * Appends PDF text to one string and keeps, per object number, the latest cross-reference entry:
 * in use at an offset, free, or compressed as the i-th member of an object stream. Object, Point,
 * Free and ObjectStream each record an entry and mark its number pending. ClassicSection and
 * XRefStream then write a section that lists either every number from 0, when no section exists
 * yet, or only the pending numbers, and they link each later section to the previous one through
 * Prev. The order of calls therefore decides which section describes which object.
 */
#pragma once

// Writes small PDF files byte by byte and keeps every object's offset, so a test can put
// classic tables, incremental updates, cross-reference streams and object streams around
// exactly the objects it needs.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testpdf {

// The name is joined to the INFOBATCH_TEST_DATA directory. A file that cannot be opened gives an
// empty iterator range and so an empty string, which is why callers check for emptiness.
inline std::string ReadDataFile(const std::string& name) {
    std::ifstream in(std::string(INFOBATCH_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PdfBuilder {
public:
    // Offsets count from the first byte of `header`. A header with leading text, or a whole
    // fixture file passed as the header, shifts every offset the builder records by that much.
    explicit PdfBuilder(std::string header = "%PDF-1.4\n") : text_(std::move(header)) {}

    const std::string& Text() const { return text_; }
    // This is also the offset that the next appended byte will get.
    int64_t Size() const { return static_cast<int64_t>(text_.size()); }
    // Raw bytes get no table entry, so a hand-written object stays unlisted unless Point names its
    // offset.
    void Raw(std::string_view bytes) { text_ += bytes; }

    // "n g obj\n" + body + "\nendobj\n"; the table lists it at its offset.
    int64_t Object(int32_t number, std::string_view body, int32_t generation = 0) {
        // The offset is taken before the "n g obj" line, so the table row points at the object
        // header itself.
        int64_t offset = Size();
        text_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
        text_ += body;
        text_ += "\nendobj\n";
        // This replaces any earlier entry for the number, so the next section lists the new offset
        // for it.
        Define(number, {'n', offset, generation});
        return offset;
    }

    // A table row for `number` at `offset` without writing anything there.
    void Point(int32_t number, int64_t offset, int32_t generation = 0) {
        Define(number, {'n', offset, generation});
    }

    // Free rows carry generation 1. Row writes this for every free number except 0, which gets
    // 65535.
    void Free(int32_t number) { Define(number, {'f', 0, 1}); }

    // An uncompressed object stream holding the members, listed as compressed entries.
    int64_t ObjectStream(int32_t number,
                         const std::vector<std::pair<int32_t, std::string>>& members,
                         std::string extra = "") {
        // Member offsets count from the start of the bodies. For members {4,"(member one)"} and
        // {5,...} the header is "4 0 5 13 ", because the 12-character first body plus its newline
        // makes 13. /First is then 9.
        std::string header;
        std::string bodies;
        for (const auto& [member, body] : members) {
            header += std::to_string(member) + " " + std::to_string(bodies.size()) + " ";
            bodies += body;
            bodies += "\n";
        }
        std::string data = header + bodies;
        // /First is the header length, so readers add a member's offset to it. `extra` is placed
        // just before the closing " >>".
        std::string dictionary = "<< /Type /ObjStm /N " + std::to_string(members.size()) +
                                 " /First " + std::to_string(header.size()) + " /Length " +
                                 std::to_string(data.size()) + extra + " >>";
        int64_t offset = Object(number, dictionary + "\nstream\n" + data + "\nendstream");
        // Members become compressed entries: `a` is the container number and `b` the index. They
        // override any earlier entry for those numbers.
        for (size_t i = 0; i < members.size(); ++i) {
            Define(members[i].first, {'c', number, static_cast<int64_t>(i)});
        }
        return offset;
    }

    // A classic "xref" section: the first lists every number from 0, a later one only the
    // numbers defined since the previous section, with "Prev". Compressed entries are left
    // to a cross-reference stream.
    int64_t ClassicSection(const std::string& trailerExtra = " /Root 1 0 R") {
        int64_t offset = Size();
        std::string table = "xref\n";
        // In a first section, numbers that were never defined and compressed numbers both come out
        // as free rows, because Row writes only 'n' entries as in use.
        if (lastSection_ < 0) {
            int32_t count = MaxNumber() + 1;
            table += "0 " + std::to_string(count) + "\n";
            for (int32_t n = 0; n < count; ++n)
                table += Row(n);
        } else {
            for (int32_t n : pending_) {
                // Compressed entries are skipped in a later section. Every other pending number
                // gets its own one-row subsection "n 1".
                if (entries_[n].type == 'c') continue;
                table += std::to_string(n) + " 1\n" + Row(n);
            }
        }
        text_ += table;
        // /Size is one more than the largest number ever defined, not just those in this section.
        // startxref points back at this section's "xref".
        text_ += "trailer\n<< /Size " + std::to_string(MaxNumber() + 1) + PrevText() +
                 trailerExtra + " >>\nstartxref\n" + std::to_string(offset) + "\n%%EOF\n";
        lastSection_ = offset;
        pending_.clear();
        return offset;
    }

    // A cross-reference stream (W [1 4 2], no filter) as object `number`. `standalone`
    // false leaves out "startxref" and "Prev" (the stream half of a hybrid file) and lists
    // only compressed entries.
    int64_t XRefStream(int32_t number, const std::string& extra = " /Root 1 0 R",
                       bool standalone = true) {
        int64_t offset = Size();
        std::vector<int32_t> listed;
        // A standalone stream lists itself at its own offset. A hybrid half is never defined, so
        // no table contains it.
        if (standalone) Define(number, {'n', offset, 0});
        if (!standalone) {
            // The hybrid half lists only pending compressed numbers. The classic section that
            // follows covers the rest.
            for (int32_t n : pending_) {
                if (entries_[n].type == 'c') listed.push_back(n);
            }
        } else if (lastSection_ < 0) {
            for (int32_t n = 0; n <= MaxNumber(); ++n)
                listed.push_back(n);
        } else {
            listed.assign(pending_.begin(), pending_.end());
        }
        std::string data;
        std::string index;
        // Consecutive numbers are merged into /Index runs. For example, listed {3,4,5,8} gives "3
        // 3 8 1 " and four rows.
        for (size_t i = 0; i < listed.size();) {
            size_t j = i + 1;
            while (j < listed.size() && listed[j] == listed[j - 1] + 1)
                ++j;
            index += std::to_string(listed[i]) + " " + std::to_string(j - i) + " ";
            for (size_t k = i; k < j; ++k)
                data += StreamRow(listed[k]);
            i = j;
        }
        std::string dictionary = "<< /Type /XRef /Size " + std::to_string(MaxNumber() + 1) +
                                 " /W [1 4 2] /Index [" + index + "] /Length " +
                                 std::to_string(data.size()) + (standalone ? PrevText() : "") +
                                 extra + " >>";
        text_ += std::to_string(number) + " 0 obj\n" + dictionary + "\nstream\n" + data +
                 "\nendstream\nendobj\n";
        if (standalone) {
            text_ += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
            lastSection_ = offset;
            pending_.clear();
        } else {
            // Only the listed numbers leave `pending_`, and `lastSection_` is not touched, so the
            // classic section that follows still decides whether it is the first section.
            for (int32_t n : listed)
                pending_.erase(n);
        }
        return offset;
    }

private:
    // For 'n' entries, a is the byte offset and b the generation. For 'c' entries, a is the
    // container number and b the index within it. For 'f' entries, both are ignored by Row.
    struct Entry {
        char type;
        int64_t a;
        int64_t b;
    };

    void Define(int32_t number, Entry entry) {
        entries_[number] = entry;
        pending_.insert(number);
    }

    // When nothing has been defined the result is 0, so a first section still lists object 0.
    int32_t MaxNumber() const { return entries_.empty() ? 0 : entries_.rbegin()->first; }

    std::string PrevText() const {
        return lastSection_ < 0 ? "" : " /Prev " + std::to_string(lastSection_);
    }

    // Each row is exactly 20 bytes. For example, offset 9 with generation 0 gives "0000000009
    // 00000 n \n".
    std::string Row(int32_t n) {
        char row[32];
        auto it = entries_.find(n);
        if (n == 0 || it == entries_.end() || it->second.type != 'n') {
            std::snprintf(row, sizeof row, "%010d %05d f \n", 0, n == 0 ? 65535 : 1);
        } else {
            std::snprintf(row, sizeof row, "%010lld %05lld n \n",
                          static_cast<long long>(it->second.a),
                          static_cast<long long>(it->second.b));
        }
        return row;
    }

    // Each row is 7 bytes to match W [1 4 2]: a type byte (1 in use, 2 compressed, 0 free), `a`
    // big-endian in 4 bytes, and `b` in 2. For example, offset 300 gives bytes 01 00 00 01 2C 00
    // 00. Object 0 and unknown numbers come out as all-zero free rows.
    std::string StreamRow(int32_t n) {
        auto it = entries_.find(n);
        Entry e = it == entries_.end() || n == 0 ? Entry{'f', 0, 0} : it->second;
        int type = e.type == 'n' ? 1 : e.type == 'c' ? 2 : 0;
        std::string row(1, static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8)
            row += static_cast<char>((e.a >> shift) & 0xFF);
        row += static_cast<char>((e.b >> 8) & 0xFF);
        row += static_cast<char>(e.b & 0xFF);
        return row;
    }

    std::string text_;
    // The map is ordered, so MaxNumber is simply the last key.
    std::map<int32_t, Entry> entries_;
    // The set is sorted, so later classic rows come out ascending and XRefStream can detect
    // consecutive runs.
    std::set<int32_t> pending_;
    // A value of -1 means no section has been written yet: the next section lists everything and
    // omits Prev.
    int64_t lastSection_ = -1;
};

}  // namespace testpdf
