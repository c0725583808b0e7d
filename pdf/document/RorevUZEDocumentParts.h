#pragma once

// What the document's own files share, and no one else includes: the load
// (RorevUZEDocumentLoad.cpp), the object-stream cache (RorevUZEObjectStreams.cpp) and the
// objects themselves (RorevUZEDocument.cpp).

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "RorevUZESyntax.h"

namespace pdf {

// Objects a change may add, room for which the object table and its index keep.
inline constexpr size_t AddedObjectsRoom = 64;

inline bool IsNumberChar(char c) {
    return IsPdfDigit(c) || c == '.';
}

// Digits only, as int64; anything else (a point, nothing, overflow) gives 0.
inline int64_t WholeNumber(std::string_view run) {
    if (run.empty()) return 0;
    int64_t value = 0;
    auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (error != std::errc() || end != run.data() + run.size()) return 0;
    return value;
}

}  // namespace pdf
