/*
 * Tests TPDFLZWDecompressor on streams written by the test encoder EncodeLZW: a hand-checked code
 * sequence, round trips across 9- to 12-bit codes with and without clear codes, the EarlyChange
 * timing of width switches, input that ends without an end code or is cut short, hostile code
 * sequences, the output bound, and the TIFF and PNG predictors applied after decoding. Decode
 * builds a fresh decoder on each call, so no code table or width carries over from one case to the
 * next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "RorevUZELZW.h"

using namespace pdf;
using filtertest::Bytes;
using filtertest::ContentLikeText;
using filtertest::EncodeLZW;
using filtertest::Letters;

namespace {

// parms defaults to value-initialised TPDFLZWParms and limit to MaxDecodedSize. Only EarlyChange
// and OutputLimit are set on the decoder before Decompress.
std::string Decode(std::string_view data, bool earlyChange = true, TPDFLZWParms parms = {},
                   size_t limit = MaxDecodedSize) {
    TPDFLZWDecompressor decoder;
    decoder.EarlyChange = earlyChange;
    decoder.OutputLimit = limit;
    return decoder.Decompress(data, parms);
}

// Codes 256 45 258 258 65 259 66 257.
const std::string ReferenceCodes = Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});

TEST(LZWTest, KnownStream) {
    EXPECT_EQ(EncodeLZW("-----A---B", true), ReferenceCodes);  // the test writer agrees
    EXPECT_EQ(Decode(ReferenceCodes), "-----A---B");
    EXPECT_EQ(Decode(ReferenceCodes, false), "-----A---B");  // too short to change width
}

TEST(LZWTest, RoundTripsAcrossCodeWidths) {
    struct Case {
        const char* what;
        std::string text;
        size_t clearEvery;
    };
    // Letters(60000) fills the table. The encoder stops adding entries at 4094 but keeps writing
    // codes, so the decoder has to go on with a full table at 12 bits.
    const std::vector<Case> cases = {
        {"9 to 12 bits", Letters(12000, 1), SIZE_MAX},
        {"content", ContentLikeText(20000), SIZE_MAX},
        {"full table keeps going", Letters(60000, 2), SIZE_MAX},
        {"clear codes", Letters(30000, 3), 700},
        {"clear right after the first code", Letters(3000, 4), 1},
        {"one byte", "x", SIZE_MAX},
        {"nothing", "", SIZE_MAX},
    };
    for (const auto& c : cases) {
        for (bool early : {true, false}) {
            // Both timings for every text, each written with an end code and the case's clear
            // spacing.
            std::string coded = EncodeLZW(c.text, early, true, c.clearEvery);
            EXPECT_EQ(Decode(coded, early), c.text) << c.what << " early " << early;
        }
    }
}

TEST(LZWTest, EarlyChangeMovesTheWidthSwitch) {
    std::string text = Letters(12000, 5);
    std::string early = EncodeLZW(text, true);
    std::string late = EncodeLZW(text, false);
    EXPECT_NE(early, late);
    // Read with the wrong timing, the codes after the first switch come out wrong.
    std::string wrong = Decode(early, false);
    EXPECT_NE(wrong, text);
    // `same` is the length of the common prefix of the wrong reading and the text.
    size_t same = 0;
    while (same < wrong.size() && wrong[same] == text[same])
        ++same;
    EXPECT_GT(same, 250u);  // 9-bit part is fine
    // The mismatch holds both ways: late codes read with early timing go wrong too.
    EXPECT_NE(Decode(late, true), text);
}

TEST(LZWTest, EndOfInputEndsTheData) {
    EXPECT_EQ(Decode(EncodeLZW("-----A---B", true, false)), "-----A---B");
    std::string text = Letters(5000, 6);
    std::string coded = EncodeLZW(text, true, false);
    EXPECT_EQ(Decode(coded), text);
    // Cut anywhere: a prefix of the text, never padding read as codes.
    for (size_t cut = 0; cut < coded.size(); cut += 97) {
        std::string out = Decode(coded.substr(0, cut));
        EXPECT_EQ(out, text.substr(0, out.size())) << cut;
    }
    EXPECT_EQ(Decode(""), "");
    EXPECT_EQ(Decode(Bytes({0x80})), "");  // fewer than nine bits
}

TEST(LZWTest, HostileCodes) {
    // Only clear codes, 9 bits each.
    std::string clears;
    // Each nine-byte group packs eight 9-bit codes, 72 bits in all, and every one of them is the
    // clear code 256, so the width never grows and no byte is produced.
    for (int i = 0; i < 20000; ++i)
        clears += Bytes({0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00});
    EXPECT_EQ(Decode(clears), "");
    // Codes far beyond the filled table and arbitrary bytes decode without harm.
    std::string noise;
    uint32_t seed = 7;
    // A linear congruential sequence gives the same noise on every run, so a failure can be
    // repeated.
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 16);
    }
    std::string out = Decode(noise);
    // Only the bound is checked here: any content is accepted as long as decoding ends and stays
    // within MaxDecodedSize.
    EXPECT_LE(out.size(), MaxDecodedSize);
}

TEST(LZWTest, OutputBound) {
    std::string text(1 << 20, 'a');
    // A million identical bytes compress to under 4 KiB, so the bound is tested against a small
    // input that expands greatly.
    std::string coded = EncodeLZW(text, true);
    EXPECT_LT(coded.size(), 4096u);
    EXPECT_EQ(Decode(coded, true, {}, text.size()), text);
    // One byte under the decoded size gives empty, not a prefix; 65536 shows the same far below
    // the size.
    EXPECT_EQ(Decode(coded, true, {}, text.size() - 1), "");
    EXPECT_EQ(Decode(coded, true, {}, 65536), "");
}

TEST(LZWTest, PredictorAsForFlate) {
    std::string rows = Bytes({10, 20, 30, 1, 2, 3});
    // The same parameters and rows as the TIFF three-colour and PNG Sub/Up cases of PredictorTest
    // give the same output after LZW decoding.
    EXPECT_EQ(Decode(EncodeLZW(rows, true), true, {2, 3, 8, 2}), Bytes({10, 20, 30, 11, 22, 33}));
    std::string png = Bytes({2, 1, 2, 3, 2, 1, 1, 1});
    EXPECT_EQ(Decode(EncodeLZW(png, true), true, {12, 1, 8, 3}), Bytes({1, 2, 3, 2, 3, 4}));
}

}  // namespace
