/*
 * Checks how a stream's dictionary chooses its decoding. The fixture parses a dictionary text into
 * a TPDFStructure pool, attaches raw bytes as a new stream, and reads the result back through
 * DecodedData or DecodeStreamFilters. The cases cover which /Filter names are decoded, how
 * /DecodeParms and /DP items are paired with the kept filters, how predictor and EarlyChange
 * numbers are rounded or defaulted, references resolved through the pool's OnResolveReference
 * hook, and the output bound on every stage. Coded input comes from DeflateData and from the
 * encoders in FilterTestSupport, which do not share code with the decoders under test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "RorevUZEFlate.h"
#include "RorevUZEStructure.h"

using namespace pdf;
using filtertest::Bytes;
using filtertest::EncodeASCII85;
using filtertest::EncodeLZW;

namespace {

// Each test gets a fresh pool and object map, so objects set up by Define in one test are never
// seen by another.
class FilterChainTest : public ::testing::Test {
protected:
    // The dictionary text must parse to a dictionary: when As yields nullptr, the expectation
    // fails and the null is still passed on to NewStreamWith.
    TPDFStream* Stream(std::string_view dictionary, std::string raw) {
        auto* dict = As<TPDFDictionary>(pool.ParseObject(dictionary));
        EXPECT_NE(dict, nullptr) << dictionary;
        return pool.NewStreamWith(dict, std::move(raw));
    }
    // Goes through the stream's own filter chain with DecodedData's default bound;
    // EveryFilterIsBounded calls DecodeStreamFilters instead to choose the bound.
    std::string Decode(std::string_view dictionary, std::string raw) {
        return Stream(dictionary, std::move(raw))->DecodedData();
    }
    // Indirect objects for references in the dictionaries, by object number.
    void Define(int32_t number, std::string_view text) {
        // Objects are parsed into the same pool as the streams, so a reference inside one of them
        // resolves through the same hook.
        objects[number] = pool.ParseObject(text);
        // The resolver is installed again on every call, but it looks the number up in `objects`
        // only when a reference is resolved. Objects defined later are therefore found too. An
        // unknown number gives nullptr, and the generation number is ignored.
        pool.OnResolveReference = [this](TPDFIndRef*, int32_t n, int32_t) -> TPDFObject* {
            auto it = objects.find(n);
            return it == objects.end() ? nullptr : it->second;
        };
    }

    TPDFStructure pool;
    // Object number to parsed object, filled only by Define; it is the only source the resolver
    // reads.
    std::map<int32_t, TPDFObject*> objects;
};

// Rows of a PNG-predicted xref-like table, three bytes a row.
const std::string PngRows = Bytes({2, 1, 2, 3, 2, 1, 1, 1});
// PngRows undone with predictor 12 and Columns 3. The first row has tag 2 (Up) over an all-zero
// row above, so 1 2 3 stays 1 2 3. The second row has tag 1 (Sub) and adds the byte to its left:
// 2, 1+2=3, 1+3=4.
const std::string PngDecoded = Bytes({1, 2, 3, 2, 3, 4});

TEST_F(FilterChainTest, FilterNames) {
    const std::string text = "BT /F1 12 Tf (Hello) Tj ET";
    const std::string flate = DeflateData(text);
    struct Case {
        const char* dictionary;
        std::string raw;
        std::string decoded;
    };
    // With [ /FlateDecode /ASCII85Decode ], Flate runs first on ASCII text that is not zlib and
    // yields empty, and ASCII85 of empty is empty. In the reverse order, each stage undoes the one
    // applied last. Non-name items in the array are dropped before the chain is built.
    const std::vector<Case> cases = {
        {"<< >>", flate, flate},
        {"<< /Filter /FlateDecode >>", flate, text},
        {"<< /Filter /Fl >>", flate, text},
        {"<< /Filter [ /FlateDecode ] >>", flate, text},
        {"<< /Filter /ASCII85Decode >>", EncodeASCII85(text), text},
        {"<< /Filter /A85 >>", EncodeASCII85(text), text},
        {"<< /Filter /LZWDecode >>", EncodeLZW(text, true), text},
        // Names are exact; everything else passes the data on unchanged.
        {"<< /Filter /flatedecode >>", flate, flate},
        {"<< /Filter /ASCIIHexDecode >>", "48656C6C6F>", "48656C6C6F>"},
        {"<< /Filter /AHx >>", "4865>", "4865>"},
        {"<< /Filter /LZW >>", EncodeLZW(text, true), EncodeLZW(text, true)},
        {"<< /Filter /RunLengthDecode >>", "raw", "raw"},
        {"<< /Filter /DCTDecode >>", "\xFF\xD8", "\xFF\xD8"},
        {"<< /Filter /Crypt >>", "raw", "raw"},
        {"<< /Filter (FlateDecode) >>", flate, flate},
        {"<< /Filter 3 >>", flate, flate},
        {"<< /Filter [ ] >>", flate, flate},
        // Items that are not names are skipped.
        {"<< /Filter [ 1 (x) /FlateDecode null ] >>", flate, text},
        {"<< /Filter [ /ASCII85Decode /FlateDecode ] >>", EncodeASCII85(flate), text},
        {"<< /Filter [ /A85 /ASCIIHexDecode /Fl ] >>", EncodeASCII85(flate), text},
        {"<< /Filter [ /FlateDecode /ASCII85Decode ] >>", EncodeASCII85(flate), ""},
        // A failing filter hands empty data to the next.
        {"<< /Filter [ /FlateDecode /ASCIIHexDecode ] >>", "not zlib", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.dictionary, c.raw), c.decoded) << c.dictionary;
}

TEST_F(FilterChainTest, Parameters) {
    const std::string once = DeflateData(PngRows);
    const std::string twice = DeflateData(once);
    // One PNG row of type None holding `once`, deflated.
    const std::string onceAsRow = DeflateData('\0' + once);
    // As Columns, the length of `once` makes onceAsRow exactly one PNG row of type None. The first
    // Flate's predictor strips the tag byte and hands `once` to the second Flate, which has no
    // parameters and leaves PngRows.
    const std::string onceColumns = std::to_string(once.size());
    struct Case {
        std::string dictionary;
        std::string raw;
        std::string decoded;
    };
    // When both keys are present, DecodeParms wins over DP. Rounding, traced through the cases:
    // Predictor 11.5 becomes 12 and Columns 2.5 becomes 2, so rows 1 5 1 and 1 7 2 undo by Sub to
    // 5 6 and 7 9. Predictor 2.5 and 1.5 both become TIFF 2, giving 1 3 and 3 7, while 1.4 becomes
    // 1 and leaves the data. Columns given as a string falls back to 1, so PngRows splits into
    // two-byte rows: Up 1, Up 1+3=4, Up 4+1=5, Sub 1.
    const std::vector<Case> cases = {
        {"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 3 >> >>", once, PngDecoded},
        {"<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 3 >> >>", once, PngDecoded},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >> "
         "/DP << /Predictor 1 >> >>",
         once, PngDecoded},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 3 >> "
         "/DP << /Predictor 12 /Columns 3 >> >>",
         once, PngRows},
        {"<< /Filter /FlateDecode /DecodeParms [ << /Predictor 12 /Columns 3 >> ] >>", once,
         PngDecoded},
        // A lone dictionary belongs to the first filter; array items go filter by filter.
        {"<< /Filter [ /FlateDecode /FlateDecode ] /DecodeParms << /Predictor 12 /Columns " +
             onceColumns + " >> >>",
         onceAsRow, PngRows},
        {"<< /Filter [ /FlateDecode /FlateDecode ] "
         "/DecodeParms [ null << /Predictor 12 /Columns 3 >> ] >>",
         twice, PngDecoded},
        // Item positions follow the names that were kept.
        {"<< /Filter [ 7 /FlateDecode ] /DecodeParms [ << /Predictor 12 /Columns 3 >> ] >>", once,
         PngDecoded},
        {"<< /Filter /FlateDecode /DecodeParms [ null << /Predictor 12 /Columns 3 >> ] >>", once,
         PngRows},
        {"<< /Filter /FlateDecode /DecodeParms 5 >>", once, PngRows},
        // Numbers round half to even; other values give the default.
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 11.5 /Columns 2.5 >> >>",
         DeflateData(Bytes({1, 5, 1, 1, 7, 2})), Bytes({5, 6, 7, 9})},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns (3) >> >>", once,
         Bytes({1, 4, 5, 1})},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 2.5 /Columns 2 >> >>",
         DeflateData(Bytes({1, 2, 3, 4})), Bytes({1, 3, 3, 7})},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1.5 /Columns 2 >> >>",
         DeflateData(Bytes({1, 2, 3, 4})), Bytes({1, 3, 3, 7})},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1.4 /Columns 3 >> >>", once, PngRows},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >> >>",
         DeflateData(Bytes({10, 20, 30, 1, 2, 3})), Bytes({10, 20, 30, 11, 22, 33})},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >> >>", once, PngRows},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 99999999999 /Colors "
         "99999999999 >> >>",
         once, ""},
        {"<< /Filter /LZWDecode /DecodeParms << /Predictor 12 /Columns 3 >> >>",
         EncodeLZW(PngRows, true), PngDecoded},
    };
    // The dictionary text is streamed with each failure, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.dictionary, c.raw), c.decoded) << c.dictionary;
}

TEST_F(FilterChainTest, EarlyChange) {
    // Letters over five characters gives many short codes, enough to pass the first width switch,
    // so the early and late encodings differ, as the ASSERT_NE checks.
    const std::string text = filtertest::Letters(4000, 9);
    const std::string early = EncodeLZW(text, true);
    const std::string late = EncodeLZW(text, false);
    ASSERT_NE(early, late);
    struct Case {
        const char* dictionary;
        // A reference to early or late, both of which outlive the case vector.
        const std::string& raw;
    };
    // Expected readings: EarlyChange missing, or DecodeParms without it, means early. 0.6 rounds
    // to 1, and true is not a number, so it takes the default. 0, 2 and the very large value are
    // read as late. DP alone supplies EarlyChange when DecodeParms is absent.
    const std::vector<Case> cases = {
        {"<< /Filter /LZWDecode >>", early},
        {"<< /Filter /LZWDecode /DecodeParms << /Columns 4 >> >>", early},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 1 >> >>", early},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0.6 >> >>", early},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange true >> >>", early},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", late},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 2 >> >>", late},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 4294967297 >> >>", late},
        {"<< /Filter /LZWDecode /DP << /EarlyChange 0 >> >>", late},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.dictionary, c.raw), text) << c.dictionary;
}

TEST_F(FilterChainTest, IndirectValuesAreResolved) {
    // Object 2's Columns is itself a reference to object 4, so resolving it gives Columns 3;
    // objects 3 and 5 stand for a filter array and for the EarlyChange value 0.
    Define(1, "/FlateDecode");
    Define(2, "<< /Predictor 12 /Columns 4 0 R >>");
    Define(3, "[ /FlateDecode ]");
    Define(4, "3");
    Define(5, "0");
    const std::string once = DeflateData(PngRows);
    EXPECT_EQ(Decode("<< /Filter 1 0 R /DecodeParms 2 0 R >>", once), PngDecoded);
    EXPECT_EQ(Decode("<< /Filter 3 0 R /DP 2 0 R >>", once), PngDecoded);
    // Array items are taken as they stand.
    EXPECT_EQ(Decode("<< /Filter [ 1 0 R ] >>", once), once);
    // A DecodeParms array item that is a reference is likewise not resolved, so Flate runs without
    // a predictor and PngRows comes back still predicted.
    EXPECT_EQ(Decode("<< /Filter /FlateDecode /DecodeParms [ 2 0 R ] >>", once), PngRows);
    // A reference that leads nowhere counts as missing, so "DP" is used.
    EXPECT_EQ(Decode("<< /Filter 1 0 R /DecodeParms 99 0 R /DP 2 0 R >>", once), PngDecoded);
    // A Filter that cannot be resolved means no filter at all: the raw bytes come back unchanged.
    EXPECT_EQ(Decode("<< /Filter 99 0 R >>", once), once);
    std::string text(3000, 'q');
    // EarlyChange 5 0 R resolves to 0, so the late encoding reads back correctly.
    EXPECT_EQ(Decode("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 5 0 R >> >>",
                     EncodeLZW(text, false)),
              text);
}

TEST_F(FilterChainTest, SetDataCompressedReadsBack) {
    std::string text = filtertest::ContentLikeText(100000);
    // With true the text is stored compressed, which shrinks RawData for this compressible input;
    // DecodedData must still give the text back, as it does for the uncompressed stream made with
    // false.
    TPDFStream* stream = pool.NewStream(text, true);
    EXPECT_LT(stream->RawData.size(), text.size());
    EXPECT_EQ(stream->DecodedData(), text);
    EXPECT_EQ(pool.NewStream(text, false)->DecodedData(), text);
}

TEST_F(FilterChainTest, EveryFilterIsBounded) {
    // A 1 MiB bound. Each case decodes to more than this, but to no more than limit + 8, so the
    // same stream fails under the first bound and passes under the second.
    const size_t limit = 1 << 20;
    const std::string big(limit + 1, '\0');
    struct Case {
        const char* dictionary;
        std::string raw;
        size_t size;  // decoded size when the bound allows it
    };
    const std::vector<Case> cases = {
        {"<< /Filter /FlateDecode >>", DeflateData(big), limit + 1},
        // The bound applies to the inflated data, before the rows are undone.
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 >> >>", DeflateData(big),
         (limit + 1) / 2},
        {"<< /Filter /LZWDecode >>", EncodeLZW(big, true), limit + 1},
        {"<< /Filter /A85 >>", std::string(limit / 4 + 1, 'z') + "~>", limit + 4},
        // Each stage but the last stays under the bound.
        {"<< /Filter [ /FlateDecode /FlateDecode ] >>", DeflateData(DeflateData(big)), limit + 1},
    };
    for (const auto& c : cases) {
        TPDFStream* stream = Stream(c.dictionary, c.raw);
        // Going over the bound yields empty output, not a prefix cut at the bound. With PNG
        // predictor 12 and the default Columns of 1, each two-byte row gives one byte, which is
        // why the predicted case yields (limit + 1) / 2. limit / 4 + 1 "z" groups give limit + 4
        // bytes.
        EXPECT_EQ(DecodeStreamFilters(*stream, limit), "") << c.dictionary;
        EXPECT_EQ(DecodeStreamFilters(*stream, limit + 8).size(), c.size) << c.dictionary;
    }
}

}  // namespace
