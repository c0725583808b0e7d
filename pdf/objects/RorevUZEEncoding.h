#pragma once

// PDF text strings: PDFDocEncoding bytes, or FE FF followed by UTF-16BE.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdf {

namespace detail {
constexpr std::array<char16_t, 256> MakePDFDocEncodingTable() {
    std::array<char16_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<char16_t>(i);
    table[0x16] = 0x0017;
    constexpr char16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                     0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (size_t i = 0; i < 8; ++i)
        table[0x18 + i] = accents[i];
    table[0x7F] = 0xFFFD;
    constexpr char16_t upper[33] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
        0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
        0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};
    for (size_t i = 0; i < 33; ++i)
        table[0x80 + i] = upper[i];
    table[0xAD] = 0xFFFD;
    return table;
}
}  // namespace detail

// The UTF-16 unit of every PDFDocEncoding byte.
inline constexpr std::array<char16_t, 256> PDFDocEncodingTable = detail::MakePDFDocEncodingTable();

// The byte whose PDFDocEncoding unit is `unit` (the lowest one when several share it), or -1.
int32_t PDFDocIndexOf(char16_t unit);

// Empty for an empty text (after StripLengthPrefix); PDFDocEncoding when every unit has a
// byte there; otherwise FE FF and UTF-16BE.
std::string EncodeTextString(std::u16string_view text);

// FE FF and UTF-16BE (an odd last byte is the high byte of a final unit), or PDFDocEncoding.
std::u16string DecodeTextString(std::string_view bytes);

// FE FF and UTF-16BE as in DecodeTextString, anything else UTF-8.
std::u16string DecodeUtf8OrUtf16(std::string_view bytes);

// Bytes up to 126 as they are, every other byte U+FFFD.
std::u16string DecodeAsciiText(std::string_view bytes);

}  // namespace pdf
