/*
 * Converts between PDF text-string bytes and UTF-16. Encoding uses one-byte PDFDocEncoding when
 * every unit has a byte, and otherwise falls back to FE FF plus UTF-16BE. Decoding picks the form
 * by a leading FE FF pair. PDFDocIndexOf is the reverse table lookup that the encoder relies on.
 */
#include "RorevUZEEncoding.h"

#include "RorevUZEUnicode.h"

namespace pdf {

namespace {

bool StartsWithFEFF(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
           static_cast<unsigned char>(bytes[1]) == 0xFF;
}

// The FE FF pair is itself read as the byte-order mark, so the drop removes it.
std::u16string DecodeUtf16BE(std::string_view bytes) {
    return ConvertUtf16(bytes, TTextForm::Utf16BE, TByteOrderMark::Drop);
}

}  // namespace

int32_t PDFDocIndexOf(char16_t unit) {
    // Most units are their own byte, so 'A' gives 0x41 here. U+2022 misses and is found by the
    // scan at 0x80.
    if (PDFDocEncodingTable[unit & 0xFF] == unit) return unit & 0xFF;
    for (size_t i = 0; i < PDFDocEncodingTable.size(); ++i) {
        if (PDFDocEncodingTable[i] == unit) return static_cast<int32_t>(i);
    }
    return -1;
}

std::string EncodeTextString(std::u16string_view text) {
    const std::u16string t = StripLengthPrefix(text);
    if (t.empty()) return {};
    std::string bytes;
    bytes.reserve(t.size());
    for (char16_t unit : t) {
        const int32_t index = PDFDocIndexOf(unit);
        // Stops at the first unit with no byte; the size comparison below then sends the whole
        // text to the UTF-16 form.
        if (index < 0) break;
        bytes.push_back(static_cast<char>(index));
    }
    // "þÿ…" in PDFDocEncoding would start with FE FF and read back as UTF-16.
    if (bytes.size() == t.size() && !StartsWithFEFF(bytes)) return bytes;
    return ConvertUtf16(std::u16string_view(t), TTextForm::Utf16BE, TByteOrderMark::Write);
}

std::u16string DecodeTextString(std::string_view bytes) {
    if (StartsWithFEFF(bytes)) return DecodeUtf16BE(bytes);
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.push_back(PDFDocEncodingTable[static_cast<unsigned char>(c)]);
    return text;
}

std::u16string DecodeUtf8OrUtf16(std::string_view bytes) {
    if (StartsWithFEFF(bytes)) return DecodeUtf16BE(bytes);
    return Utf8ToWide(bytes);
}

std::u16string DecodeAsciiText(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Byte 127 and every byte above it become U+FFFD, so 0xE9 gives U+FFFD, not an accented
        // letter.
        text.push_back(b <= 126 ? char16_t(b) : char16_t(0xFFFD));
    }
    return text;
}

}  // namespace pdf
