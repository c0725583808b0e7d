/*
 * Checks UndoPredictor, which reverses TIFF (2) and PNG (10 and up) row predictors from Predictor,
 * Colors, BitsPerComponent and Columns. Hand-worked rows cover each PNG row type, TIFF at several
 * bit depths, partial rows and data shorter than a row. Hostile parameter sets must give either
 * the data unchanged or only whole rows, without reading past the input. InflatePredicted must
 * inflate first and give empty when inflating fails.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "RorevUZEFlate.h"

using namespace pdf;
using filtertest::Bytes;

namespace {

// One table row: a label for failures, the parameters, the predicted input and the expected
// output.
struct PredictorCase {
    const char* what;
    TPDFFlateParms parms;  // Predictor, Colors, BitsPerComponent, Columns
    std::string in;
    std::string out;
};

TEST(PredictorTest, UndoesRows) {
    // Worked values: PNG Average row one is 10 + 0 = 10 and 20 + floor(10/2) = 25, and row two is
    // 4 + floor((0+10)/2) = 9 and 6 + floor((9+25)/2) = 23. For Paeth row two, 5 + 20 = 25, 241 +
    // 25 wraps to 10, and 7 + 20 = 27. TIFF 1-bit 0x85 is 1,0,0,0,0,1,0,1, and running sums mod 2
    // give 1,1,1,1,1,0,0,1 = 0xF9. TIFF 16-bit adds 0x0001 to 0x01FF for 0x0200.
    const std::vector<PredictorCase> cases = {
        {"PNG Sub then Up",
         {12, 1, 8, 3},
         Bytes({2, 1, 2, 3, 2, 1, 1, 1}),
         Bytes({1, 2, 3, 2, 3, 4})},
        {"TIFF, three colours",
         {2, 3, 8, 2},
         Bytes({10, 20, 30, 1, 2, 3}),
         Bytes({10, 20, 30, 11, 22, 33})},
        {"TIFF wraps modulo 256", {2, 1, 8, 2}, Bytes({200, 100}), Bytes({200, 44})},
        {"TIFF restarts each row", {2, 1, 8, 2}, Bytes({1, 1, 5, 1}), Bytes({1, 2, 5, 6})},
        {"PNG None", {10, 1, 8, 2}, Bytes({0, 7, 8, 0, 9, 10}), Bytes({7, 8, 9, 10})},
        {"PNG Sub, pixel of three bytes",
         {15, 3, 8, 2},
         Bytes({1, 10, 20, 30, 1, 2, 3}),
         Bytes({10, 20, 30, 11, 22, 33})},
        {"PNG Up in the first row adds nothing",
         {12, 1, 8, 2},
         Bytes({2, 5, 6, 2, 1, 1}),
         Bytes({5, 6, 6, 7})},
        // Average: first row (0 + 10) / 2 ... second row adds floor((left + up) / 2).
        {"PNG Average", {12, 1, 8, 2}, Bytes({3, 10, 20, 3, 4, 6}), Bytes({10, 25, 9, 23})},
        // Second row picks up (b), left (a) and up-left (c) in turn.
        {"PNG Paeth",
         {12, 1, 8, 3},
         Bytes({0, 20, 20, 30, 4, 5, 241, 7}),
         Bytes({20, 20, 30, 25, 10, 27})},
        {"PNG unknown row type kept", {12, 1, 8, 2}, Bytes({7, 5, 6}), Bytes({5, 6})},
        {"PNG trailing partial row dropped", {12, 1, 8, 2}, Bytes({0, 1, 2, 0, 3}), Bytes({1, 2})},
        // 12 bits a pixel: the left neighbour is two bytes back.
        {"PNG Sub, 4-bit RGB",
         {11, 3, 4, 2},
         Bytes({1, 0x12, 0x34, 0x05}),
         Bytes({0x12, 0x34, 0x17})},
        {"PNG 16-bit pixel", {12, 1, 16, 2}, Bytes({1, 1, 2, 3, 4}), Bytes({1, 2, 4, 6})},
        {"TIFF 16-bit carries",
         {2, 1, 16, 2},
         Bytes({0x01, 0xFF, 0x00, 0x01}),
         Bytes({0x01, 0xFF, 0x02, 0x00})},
        {"TIFF 1-bit", {2, 1, 1, 8}, Bytes({0x85}), Bytes({0xF9})},
        {"TIFF 2-bit, two colours", {2, 2, 2, 2}, Bytes({0x6F}), Bytes({0x61})},
        {"TIFF 4-bit, padding bits kept", {2, 1, 4, 1}, Bytes({0x35, 0x01}), Bytes({0x35, 0x01})},
        {"TIFF 4-bit", {2, 1, 4, 2}, Bytes({0x35}), Bytes({0x38})},
        {"predictors 3 to 9 only cut whole rows", {5, 1, 8, 2}, Bytes({1, 2, 3}), Bytes({1, 2})},
        {"predictor 1 leaves data", {1, 1, 8, 2}, Bytes({1, 2, 3}), Bytes({1, 2, 3})},
        {"row longer than the data", {12, 1, 8, 10}, Bytes({1, 2, 3}), ""},
        {"empty data", {12, 1, 8, 1}, "", ""},
    };
    for (const auto& c : cases) {
        // The label is streamed with each failure, so a broken case names itself.
        EXPECT_EQ(UndoPredictor(c.in, c.parms), c.out) << c.what;
    }
}

TEST(PredictorTest, HostileParametersAreHarmless) {
    // Nine bytes, so a whole row of eight bytes leaves one byte over.
    const std::string data = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Case {
        TPDFFlateParms parms;
        std::string out;
    };
    const std::vector<Case> cases = {
        // No bits in a row: nothing to split, data kept.
        {{12, 1, 8, 0}, data},
        {{2, 0, 8, 3}, data},
        {{2, 1, 0, 3}, data},
        {{12, -1, -8, 1}, data},
        {{2, 1, 8, INT_MIN}, data},
        // Rows larger than any data: no whole row.
        {{12, INT_MAX, INT_MAX, INT_MAX}, ""},
        {{2, INT_MAX, 16, INT_MAX}, ""},
        {{2, 1, INT_MAX, 2}, ""},
        {{INT_MAX, 1, 8, 1 << 30}, ""},
        // Component sizes no image uses still stay inside their row.
        {{2, 1, 24, 1}, data},
    };
    for (const auto& c : cases) {
        // All four parameters are printed, since the cases have no labels.
        EXPECT_EQ(UndoPredictor(data, c.parms), c.out)
            << c.parms.Predictor << " " << c.parms.Colors << " " << c.parms.BitsPerComponent << " "
            << c.parms.Columns;
    }
    // Colors 3 × 7 bits × Columns 3 = 63 bits, rounded up to 8 bytes, so of nine bytes one whole
    // row remains and the ninth byte is dropped.
    EXPECT_EQ(UndoPredictor(data, {2, 3, 7, 3}).size(), 8u);  // one 63-bit row
}

TEST(PredictorTest, InflatePredictedInflatesFirst) {
    std::string rows = Bytes({2, 1, 2, 3, 2, 1, 1, 1});
    // Deflated PngRows gives the same rows as UndoPredictor does on PngRows directly; input that
    // is not zlib gives empty, not the raw bytes.
    EXPECT_EQ(InflatePredicted(DeflateData(rows), {12, 1, 8, 3}), Bytes({1, 2, 3, 2, 3, 4}));
    EXPECT_EQ(InflatePredicted("not zlib", {12, 1, 8, 3}), "");
}

}  // namespace
