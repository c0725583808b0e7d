#pragma once

// Number, date and identifier texts shared by the engine.

#include <cstdint>
#include <string>
#include <string_view>

namespace pdf {

// At least one digit before the point, at most `decimals` after it, rounded, trailing
// zeros and a bare point left out, no exponent. A value that rounds to zero is "0".
std::string FormatPDFNumber(double value, int32_t decimals);

// Negative values give `width` zeros; otherwise the decimal text left-padded with "0".
std::string ZeroPadded(int32_t value, int32_t width);

// Digits with an optional leading "-" and at most one "."; blanks and control bytes at
// both ends are ignored. The empty text passes.
bool IsDecimalText(std::string_view text);

}  // namespace pdf
