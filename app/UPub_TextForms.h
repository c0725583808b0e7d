#pragma once

// UTF-8 as the program meets it in names and values: whether bytes are UTF-8, how long one
// character is, and a form of any bytes that can be shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace infobatch {

// Length of the well-formed UTF-8 sequence at the start of `text` (no overlong forms,
// surrogates or values past U+10FFFF), 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view text);

// True when `text` is UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// A path as text to show: UTF-8 as it is, every byte that is not part of valid UTF-8 as a
// visible escape ("caf\xE9.pdf"). Only for display: the bytes stay the path.
std::string DisplayPath(std::string_view bytes);

}  // namespace infobatch
