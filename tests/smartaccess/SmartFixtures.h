#pragma once

// Small PDF files for the direct-access tests, written in code so each test shows the bytes
// that matter.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RorevUZEFlate.h"
#include "RorevUZESmartAccess.h"

namespace smarttest {

inline std::string ReadDataFile(const std::string& name) {
    std::ifstream in(std::string(INFOBATCH_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A table row: 10-digit offset, 5-digit generation, type, then `eol` (two bytes for the
// standard 20-byte rows, one for 19-byte rows).
inline std::string Row(int64_t offset, int generation, char type, std::string_view eol = " \n") {
    std::string o = std::to_string(offset);
    std::string g = std::to_string(generation);
    return std::string(10 - o.size(), '0') + o + " " + std::string(5 - g.size(), '0') + g + " " +
           type + std::string(eol);
}

// Big-endian fields of the given widths.
inline std::string Pack(std::initializer_list<std::pair<int, uint64_t>> fields) {
    std::string out;
    for (auto [width, value] : fields) {
        for (int i = width - 1; i >= 0; --i)
            out += static_cast<char>(i >= 8 ? 0 : (value >> (8 * i)) & 0xFF);
    }
    return out;
}

// Appends objects and cross-reference sections to a growing file and remembers where
// each object and section starts.
class PdfWriter {
public:
    explicit PdfWriter(std::string header = "%PDF-1.7\n") : text_(std::move(header)) {}

    PdfWriter& Raw(std::string_view bytes) {
        text_ += bytes;
        return *this;
    }
    PdfWriter& Object(int number, std::string_view body) {
        offsets_[number] = Size();
        text_ += std::to_string(number) + " 0 obj\n";
        text_ += body;
        text_ += "\nendobj\n";
        return *this;
    }
    // A stream object whose "Length" is right; `extra` goes into its dictionary.
    PdfWriter& Stream(int number, std::string_view extra, std::string_view data) {
        std::string body = "<< " + std::string(extra) + " /Length " + std::to_string(data.size()) +
                           " >>\nstream\n";
        body += data;
        body += "\nendstream";
        return Object(number, body);
    }
    // An object stream holding `members` (number, text), compressed when `flate`.
    PdfWriter& ObjectStream(int number, const std::vector<std::pair<int, std::string>>& members,
                            bool flate = true) {
        std::string header;
        std::string bodies;
        for (const auto& [member, text] : members) {
            header += std::to_string(member) + " " + std::to_string(bodies.size()) + " ";
            bodies += text + "\n";
        }
        std::string extra = "/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                            std::to_string(header.size());
        std::string data = header + bodies;
        if (flate) {
            extra += " /Filter /FlateDecode";
            data = pdf::DeflateData(data);
        }
        return Stream(number, extra, data);
    }

    // A classic section over `rows` (number, row text), numbers ascending; consecutive
    // numbers share a subsection. Then the trailer and "startxref".
    int64_t Table(const std::vector<std::pair<int, std::string>>& rows, std::string_view trailer,
                  std::string_view keywordEol = "\n") {
        const int64_t start = Size();
        text_ += "xref";
        text_ += keywordEol;
        for (size_t i = 0; i < rows.size();) {
            size_t j = i + 1;
            while (j < rows.size() && rows[j].first == rows[j - 1].first + 1)
                ++j;
            text_ += std::to_string(rows[i].first) + " " + std::to_string(j - i) + "\n";
            for (size_t k = i; k < j; ++k)
                text_ += rows[k].second;
            i = j;
        }
        text_ += "trailer\n";
        text_ += trailer;
        text_ += "\n";
        StartXref(start);
        return start;
    }
    // Rows for object 0 and every object written so far, in use.
    std::vector<std::pair<int, std::string>> Rows(std::string_view eol = " \n") const {
        std::vector<std::pair<int, std::string>> rows{{0, Row(0, 65535, 'f', eol)}};
        for (const auto& [number, offset] : offsets_)
            rows.emplace_back(number, Row(offset, 0, 'n', eol));
        return rows;
    }
    // A cross-reference stream object; `data` holds the raw entry bytes (no filter).
    int64_t XrefStream(int number, std::string_view dictionary, std::string_view data) {
        const int64_t start = Size();
        Stream(number, "/Type /XRef " + std::string(dictionary), data);
        StartXref(start);
        return start;
    }
    PdfWriter& StartXref(int64_t offset) {
        text_ += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
        return *this;
    }

    int64_t Size() const { return static_cast<int64_t>(text_.size()); }
    int64_t At(int number) const { return offsets_.at(number); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::map<int, int64_t> offsets_;
};

// Catalog 1, root node 2 with `count` as its "Count" text, one page 3.
inline PdfWriter SimpleDocument(std::string_view count = "1", std::string header = "%PDF-1.7\n") {
    PdfWriter w(std::move(header));
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Object(2, "<< /Type /Pages /Kids [3 0 R] /Count " + std::string(count) + " >>")
        .Object(3, "<< /Type /Page /Parent 2 0 R >>");
    return w;
}

inline std::string SimpleFile(std::string_view count = "1") {
    PdfWriter w = SimpleDocument(count);
    w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R >>");
    return w.Text();
}

// Opens `file` and gives the page count, or the problem text when the link did not open.
inline std::string Outcome(std::string_view file, std::string_view password = "") {
    pdf::DOvuzuRIVEzid link(file, password);
    if (!link.Okay()) return link.Problem().empty() ? "(no problem)" : link.Problem();
    return std::to_string(link.PageCount());
}

}  // namespace smarttest
