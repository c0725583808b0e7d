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

// The parts of a PDF date ("D:YYYYMMDDHHmmSSOHH'mm'"): the year and as many of month, day,
// hour, minute and second as the text gives, and its zone when it has one.
struct TPDFDate {
    int Year = 0;
    int Parts[5] = {1, 1, 0, 0, 0};
    int PartCount = 0;
    char ZoneSign = 0;  // 0 without a zone, else 'Z', '+' or '-'
    int ZoneHours = 0;
    int ZoneMinutes = 0;
};
// False when `text` is not a PDF date (with or without the "D:" prefix).
bool ParsePDFDate(std::string_view text, TPDFDate& date);
// The moment as ISO 8601 local time of this machine ("2025-02-08T13:23:13+01:00"); a date
// without a zone is shown as it stands. Empty when `text` is not a PDF date.
std::string PDFDateToLocalIso(std::string_view text);

// The local date-time as days since 30 December 1899 with the fraction of the day
// ("45678.54321..."): what new identifiers and tags are made from.
std::string LocalDayCountText();

// A fresh 16-byte identifier. Throws ERandomError when the kernel has no random bytes.
std::string NewGuid();

// Eight lower-case hexadecimal digits that differ from call to call (font resource names).
// Throws EDigestError when the platform's MD5 service fails.
std::string UniqueTag8();

}  // namespace pdf
