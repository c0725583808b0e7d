// Cross-reference reading of a whole file: the end-of-file search, then the section chain
// from "startxref" and, so that tables and streams are reached without a valid
// "startxref", from the first "xref" and " obj" of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RorevUZEXRef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    pdf::TPDFXRefReader reader(file);
    size_t entries = 0, trailers = 0, sections = 0;
    reader.OnEntry = [&](int32_t number, int64_t, char, int64_t) {
        if (number < 0) __builtin_trap();
        ++entries;
    };
    reader.OnTrailer = [&](const std::string&) { ++trailers; };
    reader.OnSection = [&](int64_t) { ++sections; };

    int64_t start = reader.FindStartXref();
    if (start < 0) __builtin_trap();
    reader.ReadSection(start);
    for (std::string_view keyword : {"xref", " obj"}) {
        size_t at = file.find(keyword);
        if (at != std::string_view::npos) reader.ReadSection(static_cast<int64_t>(at));
    }
    return 0;
}
