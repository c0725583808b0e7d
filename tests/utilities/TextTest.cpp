// Text encodings: PDF text strings, the UTF-8 / UTF-16 converters and their edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "RorevUZEEncoding.h"
#include "RorevUZEUnicode.h"

namespace pdf {
namespace {

// "C3 A9" -> the two bytes.
std::string Bytes(std::string_view hex) {
    // Takes two hex digits at a time and skips spaces, so the digits between spaces must come in
    // pairs.
    std::string out;
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::u16string Units(std::initializer_list<char16_t> units) {
    return std::u16string(units);
}

std::string Hex(std::string_view bytes) {
    std::string out;
    // Room for two digits, a space and the terminating NUL.
    char buffer[4];
    for (char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(c));
        out += buffer;
    }
    // Drops the trailing space so the result matches written forms such as "C3 A9".
    if (!out.empty()) out.pop_back();
    return out;
}

std::string Hex(std::u16string_view units) {
    std::string out;
    // Four digits, a space and the terminating NUL.
    char buffer[6];
    for (char16_t u : units) {
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(u));
        out += buffer;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Only the bytes whose unit differs from their own index are checked, plus the total of such
// entries, so any change to which entries are remapped breaks this test.
TEST(PDFDocEncoding, RemappedEntries) {
    EXPECT_EQ(PDFDocEncodingTable[0x16], 0x0017);
    EXPECT_EQ(PDFDocEncodingTable[0x18], 0x02D8);
    EXPECT_EQ(PDFDocEncodingTable[0x1F], 0x02DC);
    EXPECT_EQ(PDFDocEncodingTable[0x7F], 0xFFFD);
    EXPECT_EQ(PDFDocEncodingTable[0x80], 0x2022);
    EXPECT_EQ(PDFDocEncodingTable[0x8F], 0x2018);
    EXPECT_EQ(PDFDocEncodingTable[0x90], 0x2019);
    EXPECT_EQ(PDFDocEncodingTable[0x9E], 0x017E);
    EXPECT_EQ(PDFDocEncodingTable[0x9F], 0xFFFD);
    EXPECT_EQ(PDFDocEncodingTable[0xA0], 0x20AC);
    EXPECT_EQ(PDFDocEncodingTable[0xAD], 0xFFFD);
    int remapped = 0;
    for (size_t i = 0; i < 256; ++i)
        remapped += PDFDocEncodingTable[i] != i;
    // 1 + 8 + 1 + 32 + 1 + 1 comes to 44 remapped entries.
    EXPECT_EQ(remapped, 1 + 8 + 1 + 32 + 1 + 1);
}

// PDFDocIndexOf returns the byte that owns a unit, or -1; 0x0017 belongs to byte 0x17 and 0xFFFD
// to 0x7F, although the table also gives those units to 0x16, 0x9F and 0xAD.
TEST(PDFDocEncoding, IndexOf) {
    const struct {
        char16_t unit;
        int32_t index;
    } cases[] = {
        {u'A', 0x41},   {0x20AC, 0xA0}, {0xFFFD, 0x7F}, {0x0016, -1},   {0x0017, 0x17},
        {0x2022, 0x80}, {0x0080, -1},   {0x00AD, -1},   {0x0018, -1},   {0xFB02, 0x94},
        {0x4E2D, -1},   {0x00FF, 0xFF}, {0x0000, 0x00}, {0x02DC, 0x1F}, {0x0122, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PDFDocIndexOf(c.unit), c.index) << std::hex << unsigned(c.unit);
    }
    // Every byte survives decode + encode, except those whose unit another byte owns.
    for (int b = 0; b < 256; ++b) {
        // These three bytes decode to units that another byte owns, so encoding gives back the
        // owner instead.
        if (b == 0x16 || b == 0x9F || b == 0xAD) continue;
        EXPECT_EQ(PDFDocIndexOf(PDFDocEncodingTable[b]), b) << b;
    }
}

// Encoding writes single bytes when every unit has a PDFDocEncoding index and otherwise FE FF plus
// big-endian UTF-16; lone surrogates and U+FFFE become FFFD, a leading U+FEFF is kept as text
// after the mark, and the length prefix is stripped first, so E700 F800 leaves nothing.
TEST(TextString, Encode) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"Title", "Title"},
        {u"5\u20AC", "5\xA0"},
        {u"A\u4E2D", Bytes("FE FF 00 41 4E 2D")},
        {u"", ""},
        {Units({u'a', 0x16}), Bytes("FE FF 00 61 00 16")},
        {u"\uFEFF\u4E2D", Bytes("FE FF FE FF 4E 2D")},
        {Units({0xD83D, 0xDE00}), Bytes("FE FF D8 3D DE 00")},
        {Units({0xD800, u'a'}), Bytes("FE FF FF FD 00 61")},
        {Units({0xFFFE}), Bytes("FE FF FF FD")},
        {Units({0xFFFD}), "\x7F"},
        {Units({0x2022, 0x0017}), "\x80\x17"},
        // PDFDocEncoding would give FE FF, which reads back as UTF-16.
        {u"\u00FE\u00FFab", Bytes("FE FF 00 FE 00 FF 00 61 00 62")},
        {u"\u00FE", "\xFE"},
        {Units({0xE702, 0xF800, u'a', u'b', u'c'}), "ab"},
        {Units({0xE700, 0xF800, u'x'}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(EncodeTextString(c.text)), Hex(c.bytes)) << Hex(c.text);
    }
}

// FE FF selects big-endian UTF-16 and anything else is read byte by byte through the table; FF FE
// is not taken as a mark. An odd last byte becomes the high byte of a unit whose low byte is zero,
// so 41 gives 4100. An unpaired high surrogate gives FFFD and the unit after it is kept; a lone
// low surrogate and FFFF also give FFFD.
TEST(TextString, Decode) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {Bytes("FE FF 00 41"), u"A"},
        {Bytes("FE FF"), u""},
        {Bytes("FE FF 00 41 41"), u"A\u4100"},
        {Bytes("80"), u"\u2022"},
        {Bytes("FE FF FE FF 00 41"), u"\uFEFFA"},
        {Bytes("FE FF D8 3D DE 00"), Units({0xD83D, 0xDE00})},
        {Bytes("FE FF D8 3D 00 41"), u"\uFFFDA"},
        {Bytes("FE FF DC 00"), u"\uFFFD"},
        {Bytes("FE FF FF FF"), u"\uFFFD"},
        {Bytes("FE"), u"\u00FE"},
        {Bytes("FF FE 00 41"), Units({0x00FF, 0x00FE, 0x0000, 0x0041})},
        {Bytes("7F 16 A0 AD"), Units({0xFFFD, 0x0017, 0x20AC, 0xFFFD})},
        {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(DecodeTextString(c.bytes)), Hex(c.text)) << Hex(c.bytes);
    }
}

// A UTF-8 mark is removed only once, so a doubled mark leaves one U+FEFF; FE FF still selects
// UTF-16.
TEST(TextString, DecodeUtf8OrUtf16AndAscii) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {Bytes("C3 A9"), u"\u00E9"},       {Bytes("C3 41"), u"\uFFFD"},
        {Bytes("EF BB BF 78"), u"x"},      {Bytes("EF BB BF EF BB BF"), u"\uFEFF"},
        {Bytes("FE FF 4E 2D"), u"\u4E2D"}, {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(DecodeUtf8OrUtf16(c.bytes)), Hex(c.text)) << Hex(c.bytes);
    }
    // An odd last byte is the high byte of a final unit.
    EXPECT_EQ(Hex(DecodeUtf8OrUtf16(Bytes("FE FF 00 41 00"))), "0041 0000");

    EXPECT_EQ(DecodeAsciiText("Az~ 1"), u"Az~ 1");
    // Only bytes below 0x7F pass through, so 7F and everything above become FFFD, while NUL is
    // kept.
    EXPECT_EQ(Hex(DecodeAsciiText(Bytes("00 7E 7F 80 FF"))), "0000 007E FFFD FFFD FFFD");
}

// Each row: bytes, then the units they decode to.
TEST(Utf8ToWide, MalformedSequencesConsumeAsTabled) {
    // Each row pins down both the units produced and how many bytes a bad sequence uses. In "C3
    // 41" the lead takes the next byte even though it is no continuation byte, so 41 is lost,
    // while after a lone continuation byte as in "BF 41" the 41 is kept.
    const struct {
        const char* bytes;
        const char* units;
    } cases[] = {
        // Lead bytes that are always malformed take one byte.
        {"80", "FFFD"},
        {"BF 41", "FFFD 0041"},
        {"C0 80", "FFFD FFFD"},
        {"C1 BF", "FFFD FFFD"},
        {"F5 41", "FFFD 0041"},
        {"FF FE", "FFFD FFFD"},
        // Two-byte leads.
        {"C3", "FFFD"},
        {"C3 41", "FFFD"},
        {"C3 C3 A9", "FFFD FFFD"},
        {"C3 A9 41", "00E9 0041"},
        // Three-byte leads.
        {"E3", "FFFD"},
        {"E3 81", "FFFD FFFD"},
        {"E3 41 42", "FFFD 0042"},
        {"E0 9F 80", "FFFD FFFD"},
        {"E0 A0 80", "0800"},
        {"ED A0 80", "FFFD FFFD"},
        {"ED 9F BF", "D7FF"},
        {"E3 81 41", "FFFD"},
        {"E3 81 41 42", "FFFD 0042"},
        {"E4 B8 AD", "4E2D"},
        // Four-byte leads.
        {"F0", "FFFD"},
        {"F0 9F", "FFFD FFFD"},
        {"F0 9F 98", "FFFD FFFD"},
        {"F0 41 42", "FFFD 0042"},
        {"F0 8F 80 80", "FFFD FFFD FFFD"},
        {"F4 90 80 80", "FFFD FFFD FFFD"},
        {"F0 9F 41 80", "FFFD FFFD"},
        {"F0 9F 98 41", "FFFD"},
        {"F0 9F 98 41 42", "FFFD 0042"},
        {"F0 9F 98 80", "D83D DE00"},
        {"F4 8F BF BD", "DBFF DFFD"},
        // Well-formed but invalid code points.
        {"EF BF BD", "FFFD"},
        {"EF BF BE", "FFFD"},
        {"EF BF BF", "FFFD"},
        {"EF B7 90", "FFFD"},
        {"EF B7 AF", "FFFD"},
        {"EF B7 B0", "FDF0"},
        {"EF B7 8F", "FDCF"},
        {"F0 9F BF BF", "FFFD"},
        {"F4 8F BF BF", "FFFD"},
        {"F0 9F BF BE 41", "FFFD 0041"},
        // Only a leading mark goes.
        {"41 EF BB BF", "0041 FEFF"},
        {"80 EF BB BF", "FFFD FEFF"},
    };
    // In the well-formed but invalid rows, noncharacters from FDD0 to FDEF and those ending in
    // FFFE or FFFF come out as FFFD, while FDCF and FDF0 just outside the range pass unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Utf8ToWide(Bytes(c.bytes))), c.units) << c.bytes;
    }
}

// Lone or reversed surrogates each become EF BF BD, and so does a noncharacter even when correctly
// paired; a leading U+FEFF is dropped while a later one is written out, and the length prefix is
// stripped before conversion.
TEST(WideToUtf8, SurrogatesAndInvalidCodePoints) {
    const struct {
        std::u16string text;
        const char* bytes;
    } cases[] = {
        {Units({0xD800}), "EF BF BD"},
        {Units({0xD800, u'a'}), "EF BF BD 61"},
        {Units({0xDC00, 0xD800}), "EF BF BD EF BF BD"},
        {Units({u'a', 0xDBFF}), "61 EF BF BD"},
        {Units({0xD83D, 0xDE00}), "F0 9F 98 80"},
        {Units({0xDBFF, 0xDFFF}), "EF BF BD"},  // U+10FFFF is a noncharacter
        {Units({0xFEFF, u'a'}), "61"},
        {Units({u'a', 0xFEFF}), "61 EF BB BF"},
        {Units({0xFFFE, 0xFDD0, 0xFDEF}), "EF BF BD EF BF BD EF BF BD"},
        {Units({0x00E9, 0x4E2D}), "C3 A9 E4 B8 AD"},
        {Units({0x0000, 0x007F, 0x0080, 0x07FF, 0x0800}), "00 7F C2 80 DF BF E0 A0 80"},
        {Units({0xE702, 0xF800, u'a', u'b', u'c'}), "61 62"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(WideToUtf8(c.text)), c.bytes) << Hex(c.text);
    }
}

// The prefix is a unit E7xx followed by a unit F8xx; their low bytes give the length, the first
// unit's as the low byte, so E702 F800 means 2 and E700 F801 means 256. The length is clipped to
// what follows, and a lone unit, another pair or the pair reversed leaves the text unchanged.
TEST(StripLengthPrefix, Cases) {
    const struct {
        std::u16string text;
        std::u16string result;
    } cases[] = {
        {Units({0xE702, 0xF800, u'a', u'b', u'c'}), u"ab"},
        {Units({0xE7FF, 0xF8FF, u'a'}), u"a"},         // length beyond the text
        {Units({0xE700, 0xF801, u'a', u'b'}), u"ab"},  // 256 units asked, two there
        {Units({0xE703, 0xF800, u'a', u'b', u'c'}), u"abc"},
        {Units({0xE702, 0xF800}), u""},
        {Units({0xE702}), Units({0xE702})},
        {Units({0xE702, 0xF700, u'a'}), Units({0xE702, 0xF700, u'a'})},
        {Units({0xF800, 0xE702, u'a'}), Units({0xF800, 0xE702, u'a'})},
        {u"plain", u"plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(StripLengthPrefix(c.text)), Hex(c.result)) << Hex(c.text);
    }
}

TEST(Converters, FormsAndByteOrderMarks) {
    using enum TTextForm;
    using M = TByteOrderMark;
    // Write adds a mark even when the text already starts with one, Drop removes a leading mark
    // and Keep passes it through.
    EXPECT_EQ(Hex(ConvertUtf16(u"A", Utf16BE, M::Write)), "FE FF 00 41");
    EXPECT_EQ(Hex(ConvertUtf16(u"\uFEFFA", Utf16BE, M::Write)), "FE FF FE FF 00 41");
    EXPECT_EQ(Hex(ConvertUtf16(u"A", Utf16LE, M::Write)), "FF FE 41 00");
    EXPECT_EQ(Hex(ConvertUtf16(u"\uFEFFA", Utf16BE, M::Drop)), "00 41");
    EXPECT_EQ(Hex(ConvertUtf16(u"\uFEFFA", Utf16BE, M::Keep)), "FE FF 00 41");
    // The overloads taking bytes also take the source form; here the FE FF mark is dropped while
    // the order is swapped to little-endian.
    EXPECT_EQ(Hex(ConvertUtf16(Bytes("FE FF 00 41"), Utf16BE, Utf16LE, M::Drop)), "41 00");
    // With an odd byte count the last byte is read as the first byte of a unit in the source
    // order, here the low byte of little-endian 0x0042.
    EXPECT_EQ(Hex(ConvertUtf16(Bytes("41 00 42"), Utf16LE, Utf16BE, M::Keep)), "00 41 00 42");
    EXPECT_EQ(Hex(ConvertUtf16(Bytes("3D D8 00 DE"), Utf16LE, M::Keep)), "D83D DE00");
    // A lone high surrogate in the input becomes FFFD.
    EXPECT_EQ(Hex(ConvertUtf16(Bytes("D8 3D"), Utf16BE, M::Keep)), "FFFD");
    EXPECT_EQ(Hex(ConvertUtf8ToUtf16("A", Utf16BE, M::Write)), "FE FF 00 41");
    EXPECT_EQ(Hex(ConvertUtf8ToUtf16(Bytes("F0 9F 98 80"), Utf16LE, M::Keep)), "3D D8 00 DE");
    EXPECT_EQ(Hex(ConvertUtf8ToUtf16(Bytes("EF BB BF 78"), M::Keep)), "FEFF 0078");
    EXPECT_EQ(Hex(ConvertUtf8ToUtf16(Bytes("78"), M::Write)), "FEFF 0078");
    EXPECT_EQ(Hex(ConvertUtf16ToUtf8(Bytes("41 00"), Utf16LE, M::Write)), "EF BB BF 41");
    EXPECT_EQ(Hex(ConvertUtf16ToUtf8(Bytes("FE FF 00 41"), Utf16BE, M::Drop)), "41");
    // Drop removes only the first of the two marks; the second is text and is written out.
    EXPECT_EQ(Hex(ConvertUtf16ToUtf8(u"\uFEFF\uFEFF", M::Drop)), "EF BB BF");
    // Write on empty text still gives the three-byte UTF-8 mark.
    EXPECT_EQ(Hex(ConvertUtf16ToUtf8(u"", M::Write)), "EF BB BF");
}

TEST(Converters, LongTextsKeepEveryCodePoint) {
    // Well past the initial 1.1x + 40 room, with four-byte characters.
    std::u16string text;
    // 5000 copies of a four-byte, a three-byte and a one-byte UTF-8 character, 40000 bytes in all.
    for (int i = 0; i < 5000; ++i)
        text += u"\U0001F600\u4E2Dz";
    const std::string utf8 = WideToUtf8(text);
    EXPECT_EQ(utf8.size(), 5000u * (4 + 3 + 1));
    EXPECT_EQ(Utf8ToWide(utf8), text);
    // The CJK unit has no PDFDocEncoding index, so this round trip goes through the UTF-16 form,
    // surrogate pairs included.
    EXPECT_EQ(DecodeTextString(EncodeTextString(text)), text);
}

}  // namespace
}  // namespace pdf
