/*
 * These tests cover TFileList, the list of files: adding rows through an injected page probe, the
 * duplicate rule, extension checks, size reading and its text, check-all state, removal with
 * focus, and reordering by drag or sort. FakeProbe supplies the probe and records every call, so
 * the tests can see which files were opened and with which password. The probe lambda captures the
 * FakeProbe by pointer, so each FakeProbe is kept alive for as long as any list built from it.
 * Numbered builds lists from numeric paths with no ".pdf", so the probe is never called for them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "UPub_Declare.h"
#include "UPub_VirtualStringTree.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

// Pages by file name; a name listed in `errors` cannot be read at all.
struct FakeProbe {
    // Page counts by file name; a name not listed reads as 1 page.
    std::map<std::string, int32_t> pages;
    std::map<std::string, std::string> errors;
    std::vector<std::pair<std::string, std::string>> calls;  // path, password

    TPageProbe Function() {
        // Captures this, so the FakeProbe must outlive every list holding the returned function.
        return [this](const std::string& path, const std::string& password) {
            calls.emplace_back(path, password);
            const std::string name = SplitPath(path).second;
            // A listed error wins over any page count and comes back with 0 pages.
            if (errors.count(name)) return TProbeResult{0, errors[name]};
            return TProbeResult{pages.count(name) ? pages[name] : 1, {}};
        };
    }
};

std::vector<std::string> Names(const TFileList& list) {
    std::vector<std::string> names;
    for (const TFileRow& row : list.Rows())
        names.push_back(row.Data.FileName);
    return names;
}

// Only an exact byte match of folder and name counts as a duplicate, so paths differing only in
// case give separate rows.
TEST(FileListAdd, DuplicateRuleComparesFolderAndNameByteForByte) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        size_t rows;
    };
    const Case cases[] = {
        {"same file twice", {"/d/a.pdf", "/d/a.pdf"}, 1},
        {"same name in two folders", {"/d/a.pdf", "/e/a.pdf"}, 2},
        {"names differing in case", {"/d/a.pdf", "/d/A.pdf"}, 2},
        {"folders differing in case", {"/d/a.pdf", "/D/a.pdf"}, 2},
        {"duplicate after other rows", {"/d/a.pdf", "/d/b.pdf", "/d/a.pdf"}, 2},
    };
    for (const Case& c : cases) {
        FakeProbe probe;
        TFileList list(probe.Function());
        for (const std::string& path : c.paths)
            list.AddFileRow(path, "", LanguageEnglish);
        EXPECT_EQ(list.Count(), c.rows) << c.what;
    }
}

// The first two probed calls get the password "pw" passed through. The .txt file is never probed,
// so there are only two calls. A probe result of 0 pages still adds a checked row, showing "0" and
// the failure text for the language it was added with. Paths that do not exist get an empty size
// text.
TEST(FileListAdd, RowTextsFromProbeAndSize) {
    FakeProbe probe;
    probe.pages = {{"good.pdf", 12}, {"locked.pdf", 0}};
    TFileList list(probe.Function());
    EXPECT_EQ(list.AddFileRow("/nowhere/good.pdf", "pw", LanguageEnglish).Outcome,
              TAddOutcome::Added);
    EXPECT_EQ(list.AddFileRow("/nowhere/locked.pdf", "pw", LanguageChinese).Outcome,
              TAddOutcome::Added);
    EXPECT_EQ(list.AddFileRow("/nowhere/notes.txt", "pw", LanguageEnglish).Outcome,
              TAddOutcome::Added);

    ASSERT_EQ(list.Count(), 3u);
    const TFileNodeData& good = list.Row(0).Data;
    EXPECT_EQ(good.FileName, "good.pdf");
    EXPECT_EQ(good.Folder, "/nowhere/");
    EXPECT_EQ(good.PagesText, "12");
    EXPECT_EQ(good.StatusText, "Ready");
    EXPECT_EQ(good.SizeText, "");  // no such file
    EXPECT_TRUE(good.Note.empty() && good.Spare.empty());

    // A document that does not open stays in the list, checked, with "0" pages.
    EXPECT_EQ(list.Row(1).Data.PagesText, "0");
    EXPECT_EQ(list.Row(1).Data.StatusText, "打开失败(密码?)");
    EXPECT_EQ(list.Row(1).Check, TCheckState::Checked);

    // Only ".pdf" names are probed.
    EXPECT_EQ(list.Row(2).Data.PagesText, "");
    EXPECT_EQ(list.Row(2).Data.StatusText, "Ready");
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[0], std::make_pair(std::string("/nowhere/good.pdf"), std::string("pw")));

    for (const TFileRow& row : list.Rows())
        EXPECT_EQ(row.Check, TCheckState::Checked);
    EXPECT_NE(list.Row(0).Id, list.Row(1).Id);
}

TEST(FileListAdd, UppercaseExtensionIsProbed) {
    FakeProbe probe;
    probe.pages = {{"Report.PDF", 4}};
    TFileList list(probe.Function());
    list.AddFileRow("/x/Report.PDF", "", LanguageEnglish);
    EXPECT_EQ(list.Row(0).Data.PagesText, "4");
}

// A probe error refuses the row and carries the reason. With mustExist true the report holds only
// the folder.pdf refusal: the .txt path and the missing .pdf add no row and no report entry. The
// 1-byte a.pdf shows "1KB".
TEST(FileListAdd, UnreadableFileLeavesNoRowAndTheOthersAreAdded) {
    FakeProbe probe;
    probe.errors = {{"folder.pdf", "a folder"}};
    TFileList list(probe.Function());
    const TAddResult refused = list.AddFileRow("/x/folder.pdf", "", LanguageEnglish);
    EXPECT_EQ(refused.Outcome, TAddOutcome::Refused);
    EXPECT_EQ(refused.Reason, "a folder");
    EXPECT_TRUE(list.Empty());

    const std::vector<TAddRefusal> report =
        list.AddFiles({"/x/a.pdf", "/x/folder.pdf", "/x/b.pdf"}, {".pdf"}, "", LanguageEnglish,
                      /*mustExist=*/false);
    // The paths do not exist, so all three are refused without being probed...
    EXPECT_EQ(report.size(), 3u);

    // ...while real files go through, past the one that fails.
    const fs::path dir = fs::temp_directory_path() / ("infobatch-add-" + std::to_string(getpid()));
    fs::create_directories(dir / "folder.pdf");
    std::ofstream(dir / "a.pdf") << "x";
    std::ofstream(dir / "b.pdf") << "y";
    std::ofstream(dir / "c.txt") << "z";
    const std::vector<TAddRefusal> second = list.AddFiles(
        {(dir / "a.pdf").string(), (dir / "folder.pdf").string(), (dir / "c.txt").string(),
         (dir / "missing.pdf").string(), (dir / "b.pdf").string()},
        {".pdf"}, "", LanguageEnglish, /*mustExist=*/true);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].Path, (dir / "folder.pdf").string());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(list.Row(0).Data.SizeText, "1KB");
    fs::remove_all(dir);
}

// A relative path gets the current folder plus "/", while a path ending in "/" has no name and is
// refused.
TEST(FileListAdd, RelativePathGetsTheCurrentFolder) {
    FakeProbe probe;
    TFileList list(probe.Function());
    list.AddFileRow("rel.pdf", "", LanguageEnglish);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Row(0).Data.Folder, fs::current_path().string() + "/");
    // A path without a name is refused.
    EXPECT_EQ(list.AddFileRow("/x/", "", LanguageEnglish).Outcome, TAddOutcome::Refused);
}

// The check is made on the end of the last path component, without regard to case. So ".pdf" alone
// is accepted, but "x.pdf/" and ".pdff" are not.
TEST(FileListExtension, AcceptedExtensions) {
    const std::vector<std::string> pdf = {".pdf"};
    struct Case {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {"/a/x.pdf", true},       {"/a/Report.PDF", true},
        {"x.Pdf", true},          {"/a/.pdf", true},
        {"/a/x.txt", false},      {"/a/x", false},
        {"/a.pdf/readme", false}, {"/a/x.pdf.bak", false},
        {"/a/x.pdff", false},     {"", false},
        {"/a/x.pdf/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptedExtension(c.path, pdf), c.accepted) << c.path;
}

// FileSizeOf gives -1 for a missing path and 0 for both an empty file and a directory. The sparse
// file is 5 GiB plus 7 bytes, 5368709127, which must come back whole and format as "5.0GB".
TEST(FileListSize, FileSizeOfIs64Bit) {
    const fs::path dir = fs::temp_directory_path() / ("infobatch-size-" + std::to_string(getpid()));
    fs::create_directories(dir);
    EXPECT_EQ(FileSizeOf((dir / "missing").string()), -1);
    std::ofstream(dir / "empty");
    EXPECT_EQ(FileSizeOf((dir / "empty").string()), 0);
    EXPECT_EQ(FileSizeOf(dir.string()), 0);
    // A sparse file past 4 GiB, whose size the low 32 bits would get wrong.
    const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const int64_t big = (int64_t{5} << 30) + 7;
    ASSERT_EQ(::ftruncate(fd, big), 0);
    ::close(fd);
    EXPECT_EQ(FileSizeOf((dir / "big").string()), big);
    EXPECT_EQ(FormatSizeText(FileSizeOf((dir / "big").string())), "5.0GB");
    fs::remove_all(dir);
}

// Zero and -1 give no text. Below 1 MiB the size is in KB, rounded half up with at least 1: 1535
// is about 1.499 and gives "1KB", while 1536 is exactly 1.5 and gives "2KB". 1048575 rounds to
// 1024 and is grouped as "1,024KB". From 1 MiB it is MB with one decimal, half up: 1310720 is
// exactly 1.25 and gives "1.3MB". GB starts at exactly 1 GiB. An empty thousands separator turns
// grouping off.
TEST(FileListSize, SizeTexts) {
    struct Case {
        int64_t bytes;
        const char* thousands;
        const char* decimal;
        const char* text;
    };
    const Case cases[] = {
        {0, ",", ".", ""},
        {-1, ",", ".", ""},
        {1, ",", ".", "1KB"},
        {1023, ",", ".", "1KB"},
        {1024, ",", ".", "1KB"},
        {1535, ",", ".", "1KB"},
        {1536, ",", ".", "2KB"},  // a half rounds up
        {2048, ",", ".", "2KB"},
        {204800, ",", ".", "200KB"},
        {1048575, ",", ".", "1,024KB"},
        {1048576, ",", ".", "1.0MB"},
        {1500000, ",", ".", "1.4MB"},
        {1310720, ",", ".", "1.3MB"},  // exactly 1.25
        {1073741823, ",", ".", "1,024.0MB"},
        {1073741824, ",", ".", "1.0GB"},
        {std::numeric_limits<int64_t>::max(), ",", ".", "8,589,934,592.0GB"},
        {1048575, ".", ",", "1.024KB"},
        {1572864, ".", ",", "1,5MB"},
        {1048575, "\u202F", ",", "1\u202F024KB"},
        {1048575, "", ".", "1024KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSizeText(c.bytes, c.thousands, c.decimal), c.text) << c.bytes;
}

// A list of `count` rows named 1, 2, ... without touching any file.
TFileList Numbered(int count, FakeProbe& probe) {
    TFileList list(probe.Function());
    for (int i = 1; i <= count; ++i)
        list.AddFileRow("/r/" + std::to_string(i), "", LanguageEnglish);
    return list;
}

// CheckAllState is Empty both with no rows and with none checked, Ticked when all are checked, and
// Mixed otherwise. Only plain Checked counts, so a row in the Mixed state is not checked. Toggling
// checks every row unless all were checked, and that includes a row that was Mixed.
TEST(FileListCheck, CheckAllStatesAndToggle) {
    FakeProbe probe;
    TFileList empty(probe.Function());
    EXPECT_EQ(empty.CheckAllState(), TCheckAllState::Empty);
    empty.ToggleCheckAll();
    EXPECT_TRUE(empty.Empty());

    TFileList list = Numbered(3, probe);
    EXPECT_EQ(list.CheckAllState(), TCheckAllState::Ticked);
    list.SetCheck(1, TCheckState::Unchecked);
    EXPECT_EQ(list.CheckAllState(), TCheckAllState::Mixed);
    list.ToggleCheckAll();  // not all checked: check all
    EXPECT_EQ(list.CheckedCount(), 3u);
    EXPECT_EQ(list.CheckAllState(), TCheckAllState::Ticked);
    list.ToggleCheckAll();  // all checked: uncheck all
    EXPECT_EQ(list.CheckedCount(), 0u);
    EXPECT_EQ(list.CheckAllState(), TCheckAllState::Empty);

    // A row in another state than plain checked does not count as checked.
    list.SetCheck(0, TCheckState::Mixed);
    EXPECT_EQ(list.CheckedCount(), 0u);
    EXPECT_EQ(list.CheckAllState(), TCheckAllState::Empty);
    list.SetCheck(1, TCheckState::Checked);
    list.SetCheck(2, TCheckState::Checked);
    EXPECT_EQ(list.CheckAllState(), TCheckAllState::Mixed);
    list.ToggleCheckAll();
    EXPECT_EQ(list.Row(0).Check, TCheckState::Checked);
}

// Removing the focused row clears focus. A surviving focused row keeps focus at its new index: row
// "3" moves from index 1 to 0.
TEST(FileListRemove, RemoveSelectedAndClear) {
    FakeProbe probe;
    TFileList list = Numbered(4, probe);
    EXPECT_EQ(list.RemoveSelected(), 0u);
    EXPECT_EQ(list.Count(), 4u);

    list.SetSelected(1, true);
    list.SetSelected(3, true);
    list.SetFocus(3);
    EXPECT_EQ(list.RemoveSelected(), 2u);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"1", "3"}));
    EXPECT_FALSE(list.FocusedIndex());

    list.SetFocus(1);
    list.SelectOnly(0);
    list.RemoveSelected();
    EXPECT_EQ(list.FocusedIndex(), std::optional<size_t>(0));  // focus follows its row

    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_FALSE(list.FocusedIndex());
    EXPECT_EQ(list.CheckAllState(), TCheckAllState::Empty);
}

// Selected rows keep their relative order and go directly before the target row, and a selected
// target ends the block. Trace of the first case: with "1" and "3" selected and the target "5",
// the rest read 2,4,5,6, and the block goes before 5, giving 2,4,1,3,5,6. With nothing selected
// the call still returns true.
TEST(FileListReorder, SelectedRowsMoveBeforeTheDropTarget) {
    struct Case {
        const char* what;
        int rows;
        std::vector<size_t> selected;  // 0-based
        size_t target;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"1 and 3 onto 5 of six", 6, {0, 2}, 4, {"2", "4", "1", "3", "5", "6"}},
        {"selected target stays", 5, {1, 3}, 3, {"1", "3", "2", "4", "5"}},
        {"rows after the target move up", 6, {4, 5}, 1, {"1", "5", "6", "2", "3", "4"}},
        {"rows on both sides", 5, {0, 4}, 2, {"2", "1", "5", "3", "4"}},
        {"nothing selected", 3, {}, 1, {"1", "2", "3"}},
        {"only the target selected", 3, {1}, 1, {"1", "2", "3"}},
        {"onto the last row", 4, {0}, 3, {"2", "3", "1", "4"}},
    };
    for (const Case& c : cases) {
        FakeProbe probe;
        TFileList list = Numbered(c.rows, probe);
        for (size_t i : c.selected)
            list.SetSelected(i, true);
        EXPECT_TRUE(list.MoveSelectedBefore(c.target)) << c.what;
        EXPECT_EQ(Names(list), c.order) << c.what;
        // Rows keep their check state and selection when they move.
        EXPECT_EQ(list.SelectedCount(), c.selected.size()) << c.what;
    }
    FakeProbe probe;
    TFileList list = Numbered(3, probe);
    list.SetSelected(0, true);
    // A target index equal to the row count is out of range, so the call returns false and nothing
    // moves.
    EXPECT_FALSE(list.MoveSelectedBefore(3));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"1", "2", "3"}));
}

// Reorder takes the new order as old indices, so {3,1,0,2} puts old row "4" first. Selection,
// check state and focus travel with their rows. The focused old index 1 stays at index 1 because
// "2" lands there. An order that is empty, short, long, repeats a row or is out of range is
// refused unchanged.
TEST(FileListReorder, SortOrderMovesRowsWithTheirMarksAndFocus) {
    FakeProbe probe;
    TFileList list = Numbered(4, probe);
    list.SetSelected(1, true);
    list.SetCheck(3, TCheckState::Unchecked);
    list.SetFocus(1);
    ASSERT_TRUE(list.Reorder({3, 1, 0, 2}));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"4", "2", "1", "3"}));
    EXPECT_TRUE(list.Row(1).Selected);
    EXPECT_EQ(list.Row(0).Check, TCheckState::Unchecked);
    EXPECT_EQ(list.FocusedIndex(), std::optional<std::size_t>(1));
    // Anything but each row exactly once moves nothing.
    const std::vector<std::vector<std::size_t>> refused = {
        {}, {0, 1, 2}, {0, 1, 2, 3, 0}, {0, 0, 1, 2}, {0, 1, 2, 4}};
    for (const auto& order : refused) {
        EXPECT_FALSE(list.Reorder(order)) << order.size();
        EXPECT_EQ(Names(list), (std::vector<std::string>{"4", "2", "1", "3"}));
    }
}

// A drop needs all of these: the source is this same list, it has a focused row, the target is a
// row within range, and the target is not the focused row.
TEST(FileListReorder, DragOverRefusals) {
    FakeProbe probe;
    TFileList list = Numbered(4, probe);
    TFileList other = Numbered(4, probe);
    EXPECT_FALSE(list.CanDrop(&list, 2)) << "no focused row";
    list.SetFocus(1);
    EXPECT_TRUE(list.CanDrop(&list, 2));
    EXPECT_FALSE(list.CanDrop(&list, 1)) << "onto the focused row";
    EXPECT_FALSE(list.CanDrop(&list, std::nullopt)) << "not over a row";
    EXPECT_FALSE(list.CanDrop(&list, 4)) << "past the last row";
    EXPECT_FALSE(list.CanDrop(&other, 2)) << "rows of another list";
    EXPECT_FALSE(list.CanDrop(nullptr, 2)) << "files from elsewhere";
}

}  // namespace
}  // namespace infobatch
