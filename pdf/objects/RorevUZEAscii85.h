#pragma once

// ASCII85Decode.

#include <cstddef>
#include <string>
#include <string_view>

#include "RorevUZEFlate.h"

namespace pdf {

// Bytes outside "!".."u" (other than "z" and "~") are skipped and "z" stands for "!!!!!"
// wherever it appears. The text must end with "~>", else the result is empty; so is it when
// the output would pass `limit`. A group worth more than 32 bits gives four zero bytes.
std::string DecodeASCII85(std::string_view data, size_t limit = MaxDecodedSize);

}  // namespace pdf
