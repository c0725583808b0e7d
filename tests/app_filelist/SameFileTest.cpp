// One file, one row and one job, whatever names it is given by: two jobs replacing the same
// file would have the second fail on the first one's new file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "UPub_BatchRun.h"
#include "UPub_Declare.h"
#include "UPub_VirtualStringTree.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

class SameFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-same-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "sub");
        std::ofstream(root_ / "a.pdf") << "a";
        std::ofstream(root_ / "b.pdf") << "b";
    }
    void TearDown() override { fs::remove_all(root_); }

    // A list that counts no pages: the files need not be PDF files.
    static TFileList List() {
        return TFileList([](const std::string&, const std::string&) {
            return TProbeResult{1, {}};
        });
    }
    std::string P(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

TEST_F(SameFile, ListKeepsOneRowPerFile) {
    fs::create_symlink(root_ / "a.pdf", root_ / "link.pdf");
    fs::create_symlink("../link.pdf", root_ / "sub/link-to-link.pdf");
    fs::create_hard_link(root_ / "a.pdf", root_ / "sub/hard.pdf");
    TFileList list = List();
    const TAddResult first = list.AddFileRow(P("a.pdf"), "", LanguageEnglish);
    ASSERT_EQ(first.Outcome, TAddOutcome::Added);
    for (const std::string& name :
         {P("link.pdf"), P("sub/link-to-link.pdf"), P("sub/hard.pdf"), P("sub/../a.pdf")}) {
        const TAddResult again = list.AddFileRow(name, "", LanguageEnglish);
        EXPECT_EQ(again.Outcome, TAddOutcome::Duplicate) << name;
        EXPECT_EQ(again.Id, first.Id) << name;
    }
    EXPECT_EQ(list.AddFileRow(P("b.pdf"), "", LanguageEnglish).Outcome, TAddOutcome::Added);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Row(0).Data.FileName, "a.pdf");  // the first name given

    // A run replaces a file with a new one; the row follows it once refreshed.
    std::ofstream(root_ / "new.pdf") << "a2";
    fs::rename(root_ / "new.pdf", root_ / "a.pdf");
    list.RefreshKey(0);
    EXPECT_EQ(list.AddFileRow(P("link.pdf"), "", LanguageEnglish).Outcome, TAddOutcome::Duplicate);
}

TEST_F(SameFile, PlanHasOneJobPerFileAsTheFilesAreWhenItIsMade) {
    TFileList list = List();
    list.AddFileRow(P("a.pdf"), "", LanguageEnglish);
    list.AddFileRow(P("b.pdf"), "", LanguageEnglish);
    list.AddFileRow(P("gone.pdf"), "", LanguageEnglish);
    list.AddFileRow(P("gone-too.pdf"), "", LanguageEnglish);
    const auto names = [](const TRunPlan& plan) {
        std::vector<std::string> out;
        for (const TRunItem& item : plan.Items)
            out.push_back(item.FileName);
        return out;
    };
    EXPECT_EQ(names(PlanRun(list)),
              (std::vector<std::string>{"a.pdf", "b.pdf", "gone.pdf", "gone-too.pdf"}));

    // b.pdf now names a.pdf's file: its job would replace a.pdf under the first one. Files
    // that cannot be asked are each left to their job.
    fs::remove(root_ / "b.pdf");
    fs::create_hard_link(root_ / "a.pdf", root_ / "b.pdf");
    EXPECT_EQ(names(PlanRun(list)),
              (std::vector<std::string>{"a.pdf", "gone.pdf", "gone-too.pdf"}));

    // A row the run skips takes no file from a checked one.
    list.SetCheck(0, TCheckState::Unchecked);
    const TRunPlan plan = PlanRun(list);
    EXPECT_EQ(names(plan),
              (std::vector<std::string>{"a.pdf", "b.pdf", "gone.pdf", "gone-too.pdf"}));
    EXPECT_EQ(plan.Items[0].Check, TCheckState::Unchecked);
    EXPECT_EQ(plan.Items[1].Check, TCheckState::Checked);
}

}  // namespace
}  // namespace infobatch
