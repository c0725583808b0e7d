/*
 * Formats and parses the text forms a PDF file holds: numbers, zero-padded integers, decimal
 * checks and dates. Dates use "D:YYYYMMDDHHmmSS" with an optional zone: PDFDateAt and PDFDateNow
 * write them from a clock time with localtime_r's tm_gmtoff as the offset, and ParsePDFDate reads
 * them into TPDFDate for PDFDateToLocalIso. UniqueTag8 hashes 16 random bytes with the local day
 * count from the real-time clock.
 */
#include "RorevUZEExtra.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "RorevUZEDigest.h"

namespace pdf {

std::string FormatPDFNumber(double value, int32_t decimals) {
    if (!std::isfinite(value)) return "0";
    // Most numbers a file holds are whole (offsets, lengths, counts, object numbers): written
    // without going through the floating-point formatter.
    constexpr double Exact = 9007199254740992.0;  // 2^53
    // Whole values inside ±2^53 are exact in a double and fit int64, so 1024.0 prints as "1024".
    // If to_chars fails, the value falls through to snprintf.
    if (value > -Exact && value < Exact && value == std::trunc(value)) {
        std::array<char, 24> digits{};
        const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                                static_cast<int64_t>(value));
        if (error == std::errc()) return std::string(digits.data(), end);
    }
    decimals = std::clamp(decimals, 0, 20);
    // Fixed notation never uses an exponent; 1e308 needs 309 digits before the point.
    std::array<char, 400> buffer{};
    int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    if (length <= 0) return "0";
    std::string text(buffer.data(), static_cast<size_t>(length));
    // Zeros are trimmed only after a point, so "100" stays as it is, while "2.500" becomes "2.5"
    // and "3.000" becomes "3".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative such as -0.0001 with 2 decimals prints "-0.00", which is trimmed to "-0" and
    // written as "0".
    if (text == "-0") text = "0";
    return text;
}

std::string ZeroPadded(int32_t value, int32_t width) {
    if (width < 0) width = 0;
    // A negative value gives only zeros, so (-5, 3) gives "000", while (7, 3) gives "007".
    if (value < 0) return std::string(static_cast<size_t>(width), '0');
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<size_t>(width)) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    return digits;
}

bool IsDecimalText(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // Only the first minus is checked for position. After trimming bytes up to 0x20, "-12.5"
    // passes and "1.2.3" fails on its second point.
    size_t firstMinus = text.find('-');
    if (firstMinus != std::string_view::npos && firstMinus != 0) return false;
    int points = 0;
    for (char c : text) {
        if (c == '.') {
            if (++points > 1) return false;
        } else if (c != '-' && (c < '0' || c > '9')) {
            return false;
        }
    }
    return true;
}

std::string PDFDateAt(std::time_t moment) {
    std::tm local{};
    long offsetMinutes = 0;
    // If local time fails, UTC is used with no offset; if that fails too, 1970-01-01 00:00:00 is
    // written.
    if (localtime_r(&moment, &local) != nullptr) {
        offsetMinutes = local.tm_gmtoff / 60;
    } else if (gmtime_r(&moment, &local) == nullptr) {
        local = std::tm{};
        local.tm_year = 70;
        local.tm_mday = 1;
    }
    // tm_year + 1900 would overflow an int for years near INT_MAX.
    char text[96];
    int length = std::snprintf(text, sizeof text, "D:%04lld%02d%02d%02d%02d%02d",
                               static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1,
                               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string result(text, static_cast<size_t>(std::max(length, 0)));
    // An offset of -330 minutes gives "-05'30'".
    if (offsetMinutes == 0) return result + "Z";
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    length = std::snprintf(text, sizeof text, "%c%02ld'%02ld'", offsetMinutes < 0 ? '-' : '+',
                           magnitude / 60, magnitude % 60);
    result.append(text, static_cast<size_t>(std::max(length, 0)));
    return result;
}

bool ParsePDFDate(std::string_view date, TPDFDate& out) {
    TPDFDate parsed;
    size_t pos = date.substr(0, 2) == "D:" ? 2 : 0;
    auto digits = [&](size_t count, int& value) {
        if (pos + count > date.size()) return false;
        value = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = date[pos + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        pos += count;
        return true;
    };
    // The year is required. Month through second follow as two digits each, taken while digits
    // continue, so "D:20240102" adds two parts and then stops.
    if (!digits(4, parsed.Year)) return false;
    // Month, day, hour, minute, second.
    static constexpr int Low[5] = {1, 1, 0, 0, 0};
    static constexpr int High[5] = {12, 31, 23, 59, 59};
    int& count = parsed.PartCount;
    while (count < 5 && pos < date.size() && date[pos] >= '0' && date[pos] <= '9') {
        if (!digits(2, parsed.Parts[count])) return false;
        if (parsed.Parts[count] < Low[count] || parsed.Parts[count] > High[count]) return false;
        ++count;
    }
    // The zone: "Z", or "+hh'mm'" / "-hh'mm'" with the minutes and quotes optional. Some
    // writers put "00'00'" after the "Z".
    if (pos < date.size()) {
        const char sign = date[pos++];
        if (sign != 'Z' && sign != '+' && sign != '-') return false;
        int hours = 0;
        int minutes = 0;
        const bool hasHours = digits(2, hours);
        if (sign != 'Z' && !hasHours) return false;
        if (hasHours) {
            if (pos < date.size() && date[pos] == '\'') ++pos;
            if (pos < date.size() && !digits(2, minutes)) return false;
            if (pos < date.size() && date[pos] == '\'') ++pos;
            if (hours > 23 || minutes > 59) return false;
        }
        if (pos != date.size()) return false;
        parsed.ZoneSign = sign;
        parsed.ZoneHours = sign == 'Z' ? 0 : hours;
        parsed.ZoneMinutes = sign == 'Z' ? 0 : minutes;
    }
    out = parsed;
    return true;
}

std::string PDFDateToLocalIso(std::string_view text) {
    TPDFDate date;
    if (!ParsePDFDate(text, date)) return {};
    char out[128];
    // Without a zone the parts are printed as written, with no offset. With a zone they become a
    // moment through timegm and are shown in local time.
    if (date.ZoneSign == 0) {
        std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", date.Year, date.Parts[0],
                      date.Parts[1], date.Parts[2], date.Parts[3], date.Parts[4]);
        return out;
    }
    std::tm utc{};
    utc.tm_year = date.Year - 1900;
    utc.tm_mon = date.Parts[0] - 1;
    utc.tm_mday = date.Parts[1];
    utc.tm_hour = date.Parts[2];
    utc.tm_min = date.Parts[3];
    utc.tm_sec = date.Parts[4];
    // "+08'00'" gives 28800 seconds, so 12:00 there is 04:00 UTC.
    const long offset =
        (date.ZoneSign == '-' ? -1 : 1) * (date.ZoneHours * 3600L + date.ZoneMinutes * 60L);
    const std::time_t moment = timegm(&utc) - offset;
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return {};
    const long minutes = local.tm_gmtoff / 60;
    const long magnitude = minutes < 0 ? -minutes : minutes;
    std::snprintf(out, sizeof out, "%04lld-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, minutes < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return out;
}

std::string PDFDateNow() {
    return PDFDateAt(std::time(nullptr));
}

std::string NewGuid() {
    return RandomBytes(16);
}

std::string LocalDayCountText() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    long offsetSeconds = 0;
    // Adding tm_gmtoff counts days in local time. Noon local on 1 January 1970 gives 25569.5, and
    // %.15g keeps 15 significant digits.
    if (localtime_r(&now.tv_sec, &local) != nullptr) offsetSeconds = local.tm_gmtoff;
    // 25569 days lie between 30 December 1899 and 1 January 1970.
    const double days = (static_cast<double>(now.tv_sec) + static_cast<double>(offsetSeconds) +
                         now.tv_nsec * 1e-9) /
                            86400.0 +
                        25569.0;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.15g", days);
    return std::string(text, static_cast<size_t>(std::max(length, 0)));
}

std::string UniqueTag8() {
    // Takes the first 8 hex digits of the digest of random bytes plus the day count.
    return DigestToHex(DigestOfString(NewGuid() + LocalDayCountText())).substr(0, 8);
}

}  // namespace pdf
