#pragma once

// Small PDF files written by tests, and a byte stream over a string.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RorevUZEFiles.h"

namespace testpdf {

// Objects numbered from 1 in the order given, one classic cross-reference table, "Root" the
// object named; `trailerExtra` goes into the trailer as it is.
inline std::string PdfText(const std::vector<std::string>& bodies, int root = 1,
                           const std::string& trailerExtra = "") {
    std::string text = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t table = text.size();
    text += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        text += row;
    }
    text += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " +
            std::to_string(root) + " 0 R " + trailerExtra + ">>\nstartxref\n" +
            std::to_string(table) + "\n%%EOF\n";
    return text;
}

// A byte stream over a string, growing as it is written.
class MemoryStream final : public pdf::TByteStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : Bytes(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override {
        const int64_t n =
            std::clamp<int64_t>(static_cast<int64_t>(Bytes.size()) - position_, 0, count);
        if (n > 0) std::memcpy(buffer, Bytes.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        if (position_ + count > static_cast<int64_t>(Bytes.size())) {
            Bytes.resize(static_cast<size_t>(position_ + count));
        }
        if (count > 0) std::memcpy(Bytes.data() + position_, buffer, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    int64_t Seek(int64_t offset, pdf::TSeekOrigin origin) override {
        const int64_t base = origin == pdf::TSeekOrigin::Beginning ? 0
                             : origin == pdf::TSeekOrigin::Current
                                 ? position_
                                 : static_cast<int64_t>(Bytes.size());
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return position_;
    }

    std::string Bytes;

private:
    int64_t position_ = 0;
};

}  // namespace testpdf
