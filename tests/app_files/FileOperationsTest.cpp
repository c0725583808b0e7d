// Paths as bytes: how they are shown, and how a name that a toolkit showed lossily is found
// again.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "UPub_FileOperations.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

TEST(DisplayPath, EscapesOnlyWhatIsNotUtf8) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"/tmp/plain.pdf", "/tmp/plain.pdf"},
        {"caf\xE9.pdf", "caf\\xE9.pdf"},
        {"\xE6\x96\x87\xE4\xBB\xB6.pdf", "\xE6\x96\x87\xE4\xBB\xB6.pdf"},
        {"caf\xEF\xBF\xBD.pdf", "caf\xEF\xBF\xBD.pdf"},
        {"over\xC0\xAFlong", "over\\xC0\\xAFlong"},
        {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
        {"cut\xE6\x96", "cut\\xE6\\x96"},
        {"beyond\xF4\x90\x80\x80", "beyond\\xF4\\x90\\x80\\x80"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayPath(c.bytes), c.shown);
}

class ShownPath : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-names-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string Touch(const std::string& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    fs::path root_;
};

TEST_F(ShownPath, FindsTheOneFileThatReadsAsTheShownName) {
    const std::string latin1 = Touch("d\xE9j\xE0/caf\xE9.pdf");
    const std::string shown = (root_ / "d\xEF\xBF\xBDj\xEF\xBF\xBD/caf\xEF\xBF\xBD.pdf").string();
    EXPECT_EQ(FindPathShownAs(shown), latin1);
    // A name without replacement characters is taken as it is, existing or not.
    EXPECT_EQ(FindPathShownAs((root_ / "plain.pdf").string()), (root_ / "plain.pdf").string());
    EXPECT_EQ(FindPathShownAs((root_ / "gone\xEF\xBF\xBD.pdf").string()), "");
}

TEST_F(ShownPath, TwoFilesThatReadAlikeAreNotGuessedBetween) {
    Touch("caf\xE9.pdf");
    Touch("caf\xEF\xBF\xBD.pdf");
    EXPECT_EQ(FindPathShownAs((root_ / "caf\xEF\xBF\xBD.pdf").string()), "");
    // A run of several bad bytes reads as one mark, whatever a toolkit writes for it.
    const std::string run = Touch("x\xE9\xE9y.pdf");
    EXPECT_EQ(FindPathShownAs((root_ / "x\xEF\xBF\xBD\xEF\xBF\xBDy.pdf").string()), run);
    EXPECT_EQ(FindPathShownAs((root_ / "x\xEF\xBF\xBDy.pdf").string()), run);
}

}  // namespace
}  // namespace infobatch
