#pragma once

// Documents read from a mapped file, as the job reads them, and PDFs with object streams made
// by test code.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZESource.h"

namespace testtools {

// The file mapped; none when it cannot be opened.
inline pdf::TPDFSourceText MappedSource(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    int error = 0;
    auto source = pdf::TPDFSource::MapFile(fd, error);
    ::close(fd);
    return source ? pdf::TPDFSourceText(source) : pdf::TPDFSourceText();
}

inline bool ReadMapped(pdf::TPDFDocument& document, const std::filesystem::path& path) {
    pdf::TPDFSourceText source = MappedSource(path);
    return !source.empty() && document.ReadDocumentSource(std::move(source));
}

struct TTestObject {
    int Number = 0;
    std::string Body;
};

// A cross-reference stream section (W [1 4 2], uncompressed) for the rows given (number, type,
// field 2, field 3), numbered `self`, appended to `text`; `trailer` holds the trailer's other
// entries. Returns the section's offset.
inline size_t AppendXRefStream(std::string& text, int self, std::vector<std::vector<long>> rows,
                               int size, const std::string& trailer) {
    const size_t offset = text.size();
    rows.push_back({self, 1, static_cast<long>(offset), 0});
    std::sort(rows.begin(), rows.end());
    std::string data;
    std::string index;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i][0] != rows[i - 1][0] + 1) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1][0] == rows[j][0] + 1)
                ++j;
            index += std::to_string(rows[i][0]) + " " + std::to_string(j - i + 1) + " ";
        }
        data += static_cast<char>(rows[i][1]);
        for (int shift = 24; shift >= 0; shift -= 8)
            data += static_cast<char>((rows[i][2] >> shift) & 0xFF);
        data += static_cast<char>((rows[i][3] >> 8) & 0xFF);
        data += static_cast<char>(rows[i][3] & 0xFF);
    }
    text += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
            " /W [ 1 4 2 ] /Index [ " + index + "] /Length " + std::to_string(data.size()) + " " +
            trailer + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    text += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
    return offset;
}

// A PDF of `version` whose `plain` objects stand on their own and whose `containers[i]` lie in
// an uncompressed object stream numbered `firstContainer + i`; a cross-reference stream
// numbered after the containers. `trailer` holds Root, Info and the like.
inline std::string ObjectStreamPdf(const std::vector<TTestObject>& plain,
                                   const std::vector<std::vector<TTestObject>>& containers,
                                   int firstContainer, const std::string& trailer,
                                   const std::string& version = "1.5") {
    std::string text = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::vector<long>> rows{{0, 0, 0, 65535}};
    int largest = firstContainer + static_cast<int>(containers.size());
    for (const TTestObject& object : plain) {
        largest = std::max(largest, object.Number);
        rows.push_back({object.Number, 1, static_cast<long>(text.size()), 0});
        text += std::to_string(object.Number) + " 0 obj\n" + object.Body + "\nendobj\n";
    }
    for (size_t c = 0; c < containers.size(); ++c) {
        const int number = firstContainer + static_cast<int>(c);
        std::string header;
        std::string bodies;
        for (size_t k = 0; k < containers[c].size(); ++k) {
            largest = std::max(largest, containers[c][k].Number);
            header +=
                std::to_string(containers[c][k].Number) + " " + std::to_string(bodies.size()) + " ";
            bodies += containers[c][k].Body + "\n";
            rows.push_back({containers[c][k].Number, 2, number, static_cast<long>(k)});
        }
        rows.push_back({number, 1, static_cast<long>(text.size()), 0});
        text += std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " +
                std::to_string(containers[c].size()) + " /First " + std::to_string(header.size()) +
                " /Length " + std::to_string(header.size() + bodies.size()) + " >>\nstream\n" +
                header + bodies + "\nendstream\nendobj\n";
    }
    const int self = firstContainer + static_cast<int>(containers.size());
    AppendXRefStream(text, self, rows, largest + 1, trailer);
    return text;
}

}  // namespace testtools
