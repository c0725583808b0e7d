#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// Hex text (spaces ignored) to raw bytes, so test vectors can be copied from their sources.
inline std::string HexBytes(std::string_view hex) {
    std::string digits;
    for (const char c : hex) {
        if (c != ' ') digits.push_back(c);
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}
