#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "RorevUZEAscii85.h"

using namespace pdf;
using namespace std::string_literals;

namespace {

TEST(Ascii85Test, Decodes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"9jqo~>", "Man"},
        {":ddb~>", "PDF"},
        {"z~>", "\0\0\0\0"s},
        {"9jqo^~>", "Man "},
        {"9jqo^z~>", "Man \0\0\0\0"s},
        {" 9j\r\nqo\t^ \f\0~ \n>\r\n"s, "Man "},  // white space anywhere, even inside "~>"
        {"9jqo^vwxy{|}\x80\xFF~>", "Man "},       // bytes outside the alphabet are skipped
        {"s8W-!~>", "\xFF\xFF\xFF\xFF"},
        {"s8W-\"~>", "\0\0\0\0"s},  // above 32 bits
        {"~>", ""},
        {"9~>", ""},  // a single leftover character gives nothing
        {"9j~>", "M"},
        {"9jq~>", "Ma"},
        // "z" stands for five "!" even inside a group.
        {"9z~>", "\x4A\xAC\x70\x98"},
        // "~" left in the data counts 93 like any digit: one group above 32 bits.
        {"~~~~~~>", "\0\0\0\0"s},
        // No end marker: nothing.
        {"9jqo^", ""},
        {"9jqo^~", ""},
        {"9jqo^>", ""},
        {"9jqo^~>9jqo^", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DecodeASCII85(in), out) << in;
}

TEST(Ascii85Test, RoundTripsEveryByte) {
    std::string all;
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        all += std::string(8, '\0');
    }
    for (size_t n = 0; n <= all.size(); n += 37) {
        std::string part = all.substr(0, n);
        EXPECT_EQ(DecodeASCII85(filtertest::EncodeASCII85(part)), part) << n;
    }
}

TEST(Ascii85Test, OutputBound) {
    EXPECT_EQ(DecodeASCII85("zzzz~>", 16), std::string(16, '\0'));
    EXPECT_EQ(DecodeASCII85("zzzz~>", 15), "");
    EXPECT_EQ(DecodeASCII85("9jqo~>", 3), "Man");
    EXPECT_EQ(DecodeASCII85("9jqo~>", 2), "");
}

}  // namespace
