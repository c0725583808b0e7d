// The built-in language files against the published table of window texts and messages.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "UPub_Declare.h"
#include "UPub_IniFile.h"

namespace infobatch {
namespace {

// The views point at string literals in Table, so they stay valid for the whole program.
struct TLanguageRow {
    std::string_view Section;
    std::string_view Key;
    std::string_view Chinese;
    std::string_view English;
};

// Section, key, Chinese value, English value, in file order.
constexpr TLanguageRow Table[] = {
    {"Lge", "FrmMetadata.RBsame.Caption", "与源文件保存在同一文件夹",
     "With the source file in the same path"},
    {"Lge", "FrmMetadata.RBCustom.Caption", "指定路径", "Specify the path"},
    {"Lge", "FrmMetadata.FileGrpList.Caption",
     "文件列表     (鼠标右键弹出操作菜单，支持多选，拖拽排序)",
     "File list (right-click for a menu; select several; drag to reorder)"},
    {"Lge", "FrmMetadata.OptionGrpBox.Caption", "设置", "Settings"},
    {"Lge", "FrmMetadata.GBOutPut.Caption", "输出（文件命名规则：kx_原文件名）",
     "Output (file name rules: kx_ the original file name)"},
    {"Lge", "FrmMetadata.GBProcess.Caption", "正在处理...", "Processing ..."},
    {"Lge", "FrmMetadata.BTNSelect.Hint", "选择输出路径", "Select the output path"},
    {"Lge", "FrmMetadata.BTNOpen.Hint", "打开输出文件夹", "Open the output folder"},
    {"Lge", "FrmMetadata.LabTotalProcess.Caption", "进度：", "Progress:"},
    {"Lge", "FrmMetadata.LabCurFile.Caption", "当前文件：", "The current file:"},
    {"Lge", "FrmMetadata.ActAdd.Caption", "添加文件(&A)", "&Add Files"},
    {"Lge", "FrmMetadata.ActDelete.Caption", "移除所选(&R)", "&Remove"},
    {"Lge", "FrmMetadata.ActDelete.Hint", "从列表中移除选中的文件",
     "Remove the selected files from the list"},
    {"Lge", "FrmMetadata.ActClear.Caption", "全部清空(&C)", "&Clear"},
    {"Lge", "FrmMetadata.ActClear.Hint", "清空文件列表", "Empty the list of files"},
    {"Lge", "FrmMetadata.ActHelp.Caption", "帮  助(&H)", "&Help"},
    {"Lge", "FrmMetadata.ActHome.Caption", "主  页(&O)", "H&ome"},
    {"Lge", "FrmMetadata.ActUpdate.Caption", "更  新(&U)", "&Update"},
    {"Lge", "FrmMetadata.ActAbout.Caption", "关  于(&B)", "A&bout"},
    {"Lge", "FrmMetadata.ActRun.Caption", "运行(&R)", "&Run"},
    {"Lge", "FrmMetadata.M1.Caption", "文件(&F)", "&File"},
    {"Lge", "FrmMetadata.M2.Caption", "帮助(&H)", "&Help"},
    {"Lge", "FrmMetadata.PN3.Caption", "全选/全不选(&K)", "Chec&k/Uncheck All"},
    {"Lge", "FrmMetadata.PN8.Caption", "打开(&O)", "&Open"},
    {"Lge", "FrmMetadata.PN9.Caption", "定位(&L)", "&Locate"},
    {"Lge", "FrmMetadata.LGuid.Caption", "操作指南", "Operations Guide"},
    {"Lge", "FrmMetadata.PassPanel.Hint", "点击“显示/隐藏”打开密码输入框",
     "Click the bar to show or hide the open password"},
    {"Lge", "FrmMetadata.VTS.Columns1", "文件名", "File name"},
    {"Lge", "FrmMetadata.VTS.Columns2", "大小", "Size"},
    {"Lge", "FrmMetadata.VTS.Columns3", "页数", "Pages"},
    {"Lge", "FrmMetadata.VTS.Columns4", "状态", "Status"},
    {"Lge", "FrmMetadata.VTS.Columns5", "路径", "Path"},
    {"Lge", "FrmMetadata.VTS.Columns6", "备注", "Note"},
    {"Lge", "FrmAbout.Caption", "关于", "About"},
    {"Lge", "FrmAbout.LabHome.Caption", "主页:", "Home:"},
    {"Lge", "FrmAbout.LabMail.Caption", "邮件:", "E-mail:"},
    {"Lge", "FrmAbout.BTNClose.Caption", "关闭", "Close"},
    {"Lge", "FrmMetadata.GBOPass.Caption", "打开密码", "Open Password"},
    {"Lge", "FrmMetadata.BTNHint2.Hint", "如果打开PDF文件时需要密码，请在此输入",
     "If the PDF files need a password to open, enter it here"},
    {"Lge", "FrmMetadata.Label1.Caption", "请在添加文件前输入", "Enter it before adding files"},
    {"Lge", "FrmMetadata.GBNPass.Caption", "新信息(为空则清除原文件信息)",
     "New information (an empty box clears its entry)"},
    {"Lge", "FrmMetadata.LabZZ.Caption", "作者：", "Author:"},
    {"Lge", "FrmMetadata.LabBT.Caption", "标题：", "Title:"},
    {"Lge", "FrmMetadata.LabZT.Caption", "主题：", "Subject:"},
    {"Lge", "FrmMetadata.LabGJZ.Caption", "关键字：", "Keywords:"},
    {"Lge", "FrmMetadata.LabCJZ.Caption", "创建者：", "Creator:"},
    {"Lge", "FrmMetadata.LabZZZ.Caption", "制作者：", "Producer:"},
    {"Lge", "FrmMetadata.RzLabelFW.Caption", "永久免费", "Freeware"},
    {"Lge", "FrmMetadata.RzLabelTitle.Caption", "操作入门", "Getting Started"},
    {"Lge", "FrmMetadata.RzLabel11.Caption", "1.点击", "1.Click"},
    {"Lge", "FrmMetadata.RzLabel12.Caption", "加入PDF文件。", "Add PDF file(s)."},
    {"Lge", "FrmMetadata.RzLabel21.Caption", "2.填写新信息。", "2.Fill in the new information."},
    {"Lge", "FrmMetadata.RzLabel31.Caption", "3.点击", "3.Click"},
    {"Lge", "FrmMetadata.RzLabel32.Caption", "运行。", "Run."},
    {"Meg", "T0", "执行出错！", "Run error!"},
    {"Meg", "T1", "执行成功！", "Run success!"},
    {"Meg", "T2", "请添加文件！", "Please add files!"},
    {"Meg", "T3", "请先勾选要修改的文件！", "Please check the files to change first!"},
    {"Meg", "T4", "将要对选择的文件修改文件信息，您确定吗？",
     "To modify the file information on the selected file, are you sure?"},
};

// Resource names a built-in language file. English says which column of Table that file must hold.
struct TFileCase {
    const char* Resource;
    bool English;
};

// A1 must hold the Chinese column and A2 the English one.
constexpr TFileCase Files[] = {{"A1", false}, {"A2", true}};

std::string_view ValueOf(const TLanguageRow& row, bool english) {
    return english ? row.English : row.Chinese;
}

// The lines of `bytes`, which must all end with CR LF.
std::vector<std::string> CrLfLines(std::string_view bytes) {
    // The EXPECT checks mark the test failed without stopping it. The lines read so far are still
    // returned, so the caller's comparison reports the rest.
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find("\r\n");
        EXPECT_NE(end, std::string_view::npos) << "last line without CR LF";
        const std::string_view line = bytes.substr(0, end);
        // A CR or LF inside a line means the file mixed its line endings.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "bare CR or LF";
        lines.emplace_back(line);
        // When there is no CR LF, substr has already taken the rest of the text as the last line.
        // Without the break, end + 2 would wrap around to 1, and the loop would keep chewing at
        // the same tail.
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 2);
    }
    return lines;
}

// The expected lines open with [Lge] and gain a section header whenever Section changes. Each row
// becomes key=value with no blanks around '='. After blank lines are dropped, the file must match
// exactly, with no extra, missing or reordered keys.
TEST(LanguageFiles, HoldEveryKeyAndValueInTableOrder) {
    for (const TFileCase& file : Files) {
        SCOPED_TRACE(file.Resource);
        std::vector<std::string> expected = {"[Lge]"};
        // The start value matches Table's first section, so [Lge] is not pushed twice.
        std::string_view section = "Lge";
        for (const TLanguageRow& row : Table) {
            if (row.Section != section) {
                expected.push_back("[" + std::string(row.Section) + "]");
                section = row.Section;
            }
            std::string line = std::string(row.Key) + "=" + std::string(ValueOf(row, file.English));
            expected.push_back(line);
        }

        std::vector<std::string> lines = CrLfLines(LanguageResource(file.Resource));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "[Lge]");
        // std::erase removes every empty line, however many there are.
        std::erase(lines, std::string());  // blank lines between groups are allowed
        EXPECT_EQ(lines, expected);
    }
}

// Parsing through TIniFile checks that the reader's trimming and quote rules leave every value
// intact, including ones with inner runs of blanks.
TEST(LanguageFiles, ReadBackGivesTheTableValues) {
    for (const TFileCase& file : Files) {
        SCOPED_TRACE(file.Resource);
        const TIniFile ini = TIniFile::Parse(LanguageResource(file.Resource));
        for (const TLanguageRow& row : Table) {
            EXPECT_EQ(ini.Find(row.Section, row.Key), std::string(ValueOf(row, file.English)))
                << row.Key;
        }
    }
}

// Every byte must be below 0x80, so the English file holds no UTF-8 sequences at all.
TEST(LanguageFiles, EnglishFileIsPlainAscii) {
    for (const char c : LanguageResource("A2")) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
    }
}

// Only A1 and A2 are known. Any other name, including an empty one, gives an empty string.
TEST(LanguageFiles, OnlyTheTwoResourcesExist) {
    EXPECT_TRUE(LanguageResource("A3").empty());
    EXPECT_TRUE(LanguageResource("A0").empty());
    EXPECT_TRUE(LanguageResource("").empty());
}

}  // namespace
}  // namespace infobatch
