#pragma once

// Number, date and identifier texts shared by the engine.

#include <cstdint>
#include <ctime>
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

// "D:yyyymmddhhmmss" in local time, then "Z" at UTC or the offset as "+hh'mm'" / "-hh'mm'".
std::string PDFDateNow();
// The same for any moment (PDFDateNow is PDFDateAt of the current time).
std::string PDFDateAt(std::time_t moment);

// A fresh 16-byte identifier. Throws ERandomError when the kernel has no random bytes.
std::string NewGuid();

// Eight lower-case hexadecimal digits that differ from call to call (font resource names).
// Throws EDigestError when the platform's MD5 service fails.
std::string UniqueTag8();

}  // namespace pdf
