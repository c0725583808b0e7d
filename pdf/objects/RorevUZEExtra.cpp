#include "RorevUZEExtra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pdf {

std::string FormatPDFNumber(double value, int32_t decimals) {
    if (!std::isfinite(value)) return "0";
    decimals = std::clamp(decimals, 0, 20);
    // Fixed notation never uses an exponent; 1e308 needs 309 digits before the point.
    std::vector<char> buffer(400);
    int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    if (length <= 0) return "0";
    std::string text(buffer.data(), static_cast<size_t>(length));
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

std::string ZeroPadded(int32_t value, int32_t width) {
    if (width < 0) width = 0;
    if (value < 0) return std::string(static_cast<size_t>(width), '0');
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<size_t>(width)) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    return digits;
}

bool IsDecimalText(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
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

}  // namespace pdf
