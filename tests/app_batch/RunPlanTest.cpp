// The plan the preview and the run both read: the values each file gets from the command line,
// a table and the window's boxes, and the summary that counts every outcome.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "JobFixtures.h"
#include "UPub_BatchRun.h"
#include "UPub_Declare.h"
#include "UPub_RunPlan.h"
#include "UPub_RunPreview.h"

namespace infobatch {
namespace {

using testing::JobFolder;

class RunPlanValues : public JobFolder {};

TInfoValues Values(std::optional<std::string> author, std::optional<std::string> title) {
    TInfoValues values;
    values.Author = std::move(author);
    values.Title = std::move(title);
    return values;
}

// Whatever the values come from, the run writes what the preview showed, trimmed.
TEST_F(RunPlanValues, PreviewAndRunGiveTheSameTrimmedValues) {
    struct Case {
        const char* what;
        TInfoValues given;                 // the command line's, or the window's
        std::optional<TInfoValues> table;  // the file's table row
        std::optional<TInfoValues> own;    // the file's own values, edited in the window
        std::string author;                // what the file then holds
        std::string title;
    };
    const Case cases[] = {
        {"table", {}, Values(std::nullopt, "  Padded title  \t"), {}, "Test Suite", "Padded title"},
        {"command line",
         Values(std::nullopt, "  Padded title  "),
         std::nullopt,
         {},
         "Test Suite",
         "Padded title"},
        {"command line over table",
         Values("  Given  ", std::nullopt),
         Values(" Table ", "\r\nFrom table "),
         {},
         "Given",
         "From table"},
        {"command line blanks clear the table's value",
         Values(" \t ", std::nullopt),
         Values("Table", std::nullopt),
         {},
         "",
         "Fixture document"},
        {"window boxes, empty ones kept",
         ValuesFromBoxes({"  Boxed author ", "  Padded title  ", "   ", ""}, true),
         std::nullopt,
         {},
         "Boxed author",
         "Padded title"},
        {"window boxes, empty ones clear",
         ValuesFromBoxes({" ", " Padded title\t", "", ""}, false),
         std::nullopt,
         {},
         "",
         "Padded title"},
        // The file's own value wins over the box for its entry only; the other boxes still
        // apply, and so does the rule for empty boxes.
        {"own value over box", ValuesFromBoxes({"Boxed author", "Boxed title", "", ""}, true),
         std::nullopt, Values(" Own author ", std::nullopt), "Own author", "Boxed title"},
        {"own empty value clears over a kept box",
         ValuesFromBoxes({"", "Boxed title", "", ""}, true), std::nullopt, Values("", std::nullopt),
         "", "Boxed title"},
        {"empty box still clears beside an own value",
         ValuesFromBoxes({"Boxed author", "", "", ""}, false), std::nullopt,
         Values(std::nullopt, "Own title"), "Boxed author", "Own title"},
        {"own value over box over table", Values("Boxed author", std::nullopt),
         Values("Table author", "Table title"), Values("Own author", std::nullopt), "Own author",
         "Table title"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path =
            Copy("document-classic.pdf", std::to_string(++n) + ".pdf").string();
        const TFileInfo before = ReadFileInfo(path, {});
        ASSERT_TRUE(before.Error.empty()) << c.what;
        TFileList list(ProbeReadable);
        list.AddFileRow(path, {}, LanguageEnglish);
        TValueTable table;
        if (c.table) table[list.Row(0).Data.Folder + list.Row(0).Data.FileName] = *c.table;
        TRowValues own;
        if (c.own) own[list.Row(0).Id] = *c.own;
        const TRunPlan plan = PlanRun(list, c.given, table, {}, own);

        std::vector<TFilePreview> previews;
        const TRunSummary previewed =
            PreviewRun(plan, [&](TFilePreview&& file) { previews.push_back(std::move(file)); });
        ASSERT_EQ(previews.size(), 1u) << c.what;
        EXPECT_EQ(previewed.WouldChange, 1u) << c.what;
        std::map<std::string, std::string> expected;
        for (const auto& [key, value] : before.Entries)
            expected[key] = value;
        for (const TEntryChange& change : previews[0].Changes)
            expected[change.Key] = change.New;

        const TRunSummary ran = RunBatch(plan, {});
        EXPECT_EQ(ran.Complete, 1u) << c.what;
        const TFileInfo after = ReadFileInfo(path, {});
        for (const TInfoEntry& entry : InfoEntries())
            EXPECT_EQ(after.Entry(entry.Key), expected[std::string(entry.Key)])
                << c.what << ": " << entry.Key;
        EXPECT_EQ(after.Entry("Author"), c.author) << c.what;
        EXPECT_EQ(after.Entry("Title"), c.title) << c.what;
    }
}

TRunPlan PlanOf(std::size_t checked, std::size_t unchecked, std::size_t unread) {
    TRunPlan plan;
    for (std::size_t i = 0; i < checked + unchecked; ++i)
        plan.Items.push_back({static_cast<TRowId>(i), "/f/", std::to_string(i + 1) + ".pdf",
                              i < checked ? TCheckState::Checked : TCheckState::Unchecked});
    for (std::size_t i = 0; i < unread; ++i)
        plan.Unread.push_back({"/f/gone" + std::to_string(i) + ".pdf", TReasonId::NoSuchFile, {}});
    return plan;
}

// Each file counts once, under its outcome; the texts are made from the counts.
TEST(RunSummaryCounts, EveryOutcomeOnce) {
    std::atomic<bool> stop{false};
    const TJobFunction job = [&](const std::string&, const std::string& name, const TInfoValues&) {
        if (name == "2.pdf") return TJobResult{jsFailed, "broke"};
        if (name == "3.pdf") return TJobResult{jsOpenFailed, "no password"};
        if (name == "4.pdf") {
            stop = true;                          // 5.pdf is not begun
            return TJobResult{jsProcessing, {}};  // not an outcome: counted as failed
        }
        return TJobResult{jsComplete, {}};
    };
    const TRunSummary summary = RunBatch(PlanOf(5, 1, 1), {}, job, &stop);
    EXPECT_EQ(summary.Total, 5u);
    EXPECT_EQ(summary.Complete, 1u);
    EXPECT_EQ(summary.Failed, 2u);
    EXPECT_EQ(summary.OpenFailed, 2u);  // one job, one file never in the list
    EXPECT_EQ(summary.NotProcessed, std::vector<std::size_t>{4});
    EXPECT_FALSE(summary.AllComplete());
    EXPECT_EQ(summary.RunText(LanguageEnglish),
              "1 complete, 2 failed, 2 could not be opened, 1 not processed");
    EXPECT_EQ(summary.RunText(LanguageChinese), "1 个已完成，2 个失败，2 个无法打开，1 个未处理");

    const TJobFunction complete = [](const std::string&, const std::string&, const TInfoValues&) {
        return TJobResult{jsComplete, {}};
    };
    EXPECT_TRUE(RunBatch(PlanOf(2, 1, 0), {}, complete).AllComplete());
    EXPECT_FALSE(RunBatch(PlanOf(2, 0, 1), {}, complete).AllComplete());
    EXPECT_TRUE(RunBatch(PlanOf(0, 0, 0), {}, complete).AllComplete());
}

}  // namespace
}  // namespace infobatch
