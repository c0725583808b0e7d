// The language switch of the main window, the Language menu and the start-up folder rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeWindow.h"
#include "TempConfig.h"
#include "UPub_Declare.h"
#include "UPub_SetActiveLanguage.h"

namespace infobatch {
namespace {

using testing::GetFile;
using testing::PutFile;
using testing::TempConfig;
namespace fs = std::filesystem;
using testing::TFakeWindow;

// Part of the main window, with the texts of its design.
TFakeWindow MainWindow() {
    // Seven design components; VTS, the file list, is the only one given two extra values, and the
    // tests later read its column texts as VTS.Columns1 and VTS.Columns6.
    TFakeWindow window("FrmMetadata", {{"GBOutPut", TComponentKind::GroupBox},
                                       {"GBNPass", TComponentKind::GroupBox},
                                       {"PassPanel", TComponentKind::SizePanel},
                                       {"ActDelete", TComponentKind::Action},
                                       {"RzLabel21", TComponentKind::Label},
                                       {"RzLabel32", TComponentKind::Label},
                                       {"VTS", TComponentKind::FileList, false, 6}});
    // Design-time texts the window starts with, so a switch back to Chinese has to overwrite them
    // rather than find them already in place.
    window.Texts["GBOutPut.Caption"] = "输出（文件命名规则：KX_原文件名）";
    window.Texts["RzLabel21.Caption"] = "2.设置新信息（为空则清除原文件信息）。";
    window.Texts["RzLabel32.Caption"] = "执行。";
    return window;
}

// Each test starts in Chinese with the built-in messages, inside the private ExeFolder that
// TempConfig prepares; product_ records whatever product texts the switch passes to its callback.
class SwitchLanguageTest : public TempConfig {
protected:
    void SetUp() override {
        // The base SetUp runs first because it creates the temporary root and sets
        // state_.ExeFolder, where the language files and settings are looked for.
        TempConfig::SetUp();
        state_.LanguageIndex = LanguageChinese;
        state_.Messages = BuiltInMessages();
    }

    // The callback copies the texts into product_, so product_ stays empty whenever SwitchLanguage
    // returns without calling it, which the Unchanged and Refused tests rely on.
    TSwitchResult Switch(int32_t language) {
        return SwitchLanguage(state_, language, describedWindow_,
                              [this](const TProductTexts& texts) { product_ = texts; });
    }
    // The same path through the menu handler: tag is the language asked for, checked is the item's
    // current check mark.
    TMenuClickResult Click(int32_t tag, bool checked) {
        return English1Click(state_, {tag, checked}, describedWindow_,
                             [this](const TProductTexts& texts) { product_ = texts; });
    }

    // window_ is declared before describedWindow_ so it is built first; members initialise in
    // declaration order and Describe reads window_.
    TFakeWindow window_ = MainWindow();
    // The switch works on this description, and its effects are read back from window_.Texts and
    // window_.SetterCalls.
    TWindowTexts describedWindow_ = window_.Describe();
    std::optional<TProductTexts> product_;
};

// One round trip: captions, hints, columns and messages from the English file, then the Chinese
// file's texts and the built-in message list again.
TEST_F(SwitchLanguageTest, ToEnglishAndBackAppliesEachFile) {
    ASSERT_EQ(Switch(LanguageEnglish).Outcome, TSwitchOutcome::Switched);
    // English is stored as index 1.
    EXPECT_EQ(state_.LanguageIndex, 1);
    ASSERT_TRUE(product_);
    EXPECT_EQ(product_->WindowCaption, "PDF Info Batch Editor 2.0.1");
    EXPECT_EQ(product_->HelpPage, "docs/guide-en.html");
    EXPECT_EQ(window_.Texts["RzLabel21.Caption"], "2.Fill in the new information.");
    EXPECT_EQ(window_.Texts["ActDelete.Hint"], "Remove the selected files from the list");
    EXPECT_EQ(window_.Texts["VTS.Columns6"], "Note");
    EXPECT_EQ(state_.Messages[3], "Please check the files to change first!");

    ASSERT_EQ(Switch(LanguageChinese).Outcome, TSwitchOutcome::Switched);
    EXPECT_EQ(product_->WindowCaption, "PDF文档信息批量修改器 2.0.1");
    // The Chinese file differs from the design texts in these three places.
    EXPECT_EQ(window_.Texts["RzLabel21.Caption"], "2.填写新信息。");
    EXPECT_EQ(window_.Texts["RzLabel32.Caption"], "运行。");
    EXPECT_EQ(window_.Texts["GBOutPut.Caption"], "输出（文件命名规则：kx_原文件名）");
    EXPECT_EQ(window_.Texts["VTS.Columns1"], "文件名");
    // Back in Chinese the messages equal the built-in list exactly, not merely its first entries.
    EXPECT_EQ(state_.Messages, BuiltInMessages());
}

// Asking for the language already in use returns Unchanged and does nothing: no callback, no
// setter call, not even the config folder.
TEST_F(SwitchLanguageTest, SameLanguageDoesNothing) {
    EXPECT_EQ(Switch(LanguageChinese).Outcome, TSwitchOutcome::Unchanged);
    state_.LanguageIndex = LanguageEnglish;
    EXPECT_EQ(Switch(5).Outcome, TSwitchOutcome::Unchanged);  // 5 has no texts: English
    EXPECT_FALSE(product_);
    EXPECT_EQ(window_.SetterCalls, 0);
    // Config() is the ExeFolder itself, so its absence shows that no language file or settings
    // were written.
    EXPECT_FALSE(fs::exists(Config()));
}

// The switch is refused when its file cannot be written, and then nothing changes: index, product
// texts, window and messages stay as they were.
TEST_F(SwitchLanguageTest, RefusedWhenTheFileCannotBeRecreated) {
    const std::string blocked = BlockedFolder();
    // A folder with the file's name makes writing en-us.dyy fail even though its parent folders
    // can be made.
    fs::create_directories(Root() / "dir" / "Language4" / "en-us.dyy");  // a folder in the way
    // The second ExeFolder ends in a slash, as the one TempConfig sets does.
    for (const std::string& folder : {blocked, (Root() / "dir").string() + "/"}) {
        state_.ExeFolder = folder;
        const TSwitchResult result = Switch(LanguageEnglish);
        EXPECT_EQ(result.Outcome, TSwitchOutcome::Refused) << folder;
        EXPECT_FALSE(result.Error.empty()) << folder;
        EXPECT_EQ(state_.LanguageIndex, LanguageChinese);
        EXPECT_FALSE(product_);
        EXPECT_EQ(window_.SetterCalls, 0);
        EXPECT_EQ(state_.Messages, BuiltInMessages());

        // A click asking for English while the switch is refused leaves the menu item unchecked.
        const TMenuClickResult click = Click(LanguageEnglish, false);
        EXPECT_FALSE(click.CheckItem);
        EXPECT_EQ(click.Switch.Outcome, TSwitchOutcome::Refused);
    }
    // The refused clicks saved no settings into the second folder.
    EXPECT_FALSE(fs::exists(Root() / "dir" / "metadata.ini"));
}

// Existing files are applied as they are; the English edit has no [Meg] section, so all seven
// messages become empty strings.
TEST_F(SwitchLanguageTest, HandEditsApplyUntilTheFilesAreWrittenAgain) {
    PutFile(LanguageDir() / "zh-cn.dyy", std::string(LanguageResource("A1")));
    PutFile(LanguageDir() / "en-us.dyy", "[Lge]\r\nFrmMetadata.RzLabel32.Caption=Edited\r\n");
    ASSERT_EQ(Switch(LanguageEnglish).Outcome, TSwitchOutcome::Switched);
    EXPECT_EQ(window_.Texts["RzLabel32.Caption"], "Edited");
    EXPECT_EQ(state_.Messages, std::vector<std::string>(7));  // the edit has no [Meg]

    // Deleting the Chinese file makes the next switch write both files anew.
    fs::remove(LanguageDir() / "zh-cn.dyy");
    // Once one file is missing, both are written from the resources, so the hand-edited English
    // file is replaced with A2 as well.
    ASSERT_EQ(Switch(LanguageChinese).Outcome, TSwitchOutcome::Switched);
    EXPECT_EQ(GetFile(LanguageDir() / "zh-cn.dyy"), LanguageResource("A1"));
    EXPECT_EQ(GetFile(LanguageDir() / "en-us.dyy"), LanguageResource("A2"));
}

// A menu click reports three things: whether to check the item, the switch result and the settings
// save.
TEST_F(SwitchLanguageTest, MenuClickSwitchesChecksAndSaves) {
    // A click on the language in use neither checks the item nor writes the settings file.
    const TMenuClickResult same = Click(LanguageChinese, true);
    EXPECT_FALSE(same.CheckItem);
    EXPECT_FALSE(fs::exists(SettingsFile()));

    state_.OutputPath = "/tmp";
    const TMenuClickResult english = Click(LanguageEnglish, false);
    EXPECT_TRUE(english.CheckItem);
    EXPECT_EQ(english.Switch.Outcome, TSwitchOutcome::Switched);
    EXPECT_TRUE(english.Saved.Ok);
    // P carries the OutputPath set above; the settings are compared byte for byte, with \n line
    // ends.
    EXPECT_EQ(GetFile(SettingsFile()), "[set]\nY=1\nP=/tmp\nC=0\nK=0\nI=0\nN=0\n");

    // The menu and the language out of step: the item is checked and saved, nothing switched.
    const TMenuClickResult resync = Click(LanguageEnglish, false);
    // state_ is already English, so the switch is Unchanged while CheckItem is still true.
    EXPECT_TRUE(resync.CheckItem);
    EXPECT_EQ(resync.Switch.Outcome, TSwitchOutcome::Unchanged);
}

// CheckLanguageMenuItem returns the index of the first item whose tag equals the language and
// whose third field is true, or -1 when there is none.
TEST(LanguageMenu, ChecksTheFirstLanguageItemOfTheCurrentLanguage) {
    const std::vector<TLanguageMenuItem> items = {
        {0, false, false},  // Tag 0 outside the group
        {1, false, true},   // English1
        {0, false, true},   // SimplifiedChinese1
        {0, false, true},
    };
    EXPECT_EQ(CheckLanguageMenuItem(items, 1), 1);
    // Language 0: item 0 has tag 0 but is outside the group, so the answer is 2, the first
    // matching group member, not 3.
    EXPECT_EQ(CheckLanguageMenuItem(items, 0), 2);
    // No item has tag 3, and an empty list has no items at all: both give -1.
    EXPECT_EQ(CheckLanguageMenuItem(items, 3), -1);
    EXPECT_EQ(CheckLanguageMenuItem({}, 0), -1);
}

using StartLanguageFolder = TempConfig;

// A first start in either language can switch to the other: both files are there.
TEST_F(StartLanguageFolder, EitherLanguageWritesBothFilesButNoSettings) {
    for (int32_t language : {LanguageChinese, LanguageEnglish}) {
        SCOPED_TRACE(language);
        // Removing the whole config folder makes each language start as a first run.
        fs::remove_all(Config());
        state_.LanguageIndex = language;
        const TLanguageFolderStart start = PrepareLanguageFolder(state_);
        // The menu is shown in both languages, since both files are then present.
        EXPECT_TRUE(start.ShowLanguageMenu);
        EXPECT_TRUE(start.Result.Ok);
        EXPECT_EQ(GetFile(LanguageDir() / "zh-cn.dyy"), LanguageResource("A1"));
        EXPECT_EQ(GetFile(LanguageDir() / "en-us.dyy"), LanguageResource("A2"));
        // Preparing the folder writes language files only; the settings file stays absent.
        EXPECT_FALSE(fs::exists(SettingsFile()));
    }
}

// With a language folder already present nothing is written, even though zh-cn.dyy is missing, and
// the edited en-us.dyy keeps its bytes.
TEST_F(StartLanguageFolder, ExistingFolderShowsTheMenuAndKeepsTheFiles) {
    PutFile(LanguageDir() / "en-us.dyy", "[Lge]\n");
    for (int32_t language : {LanguageChinese, LanguageEnglish}) {
        state_.LanguageIndex = language;
        const TLanguageFolderStart start = PrepareLanguageFolder(state_);
        EXPECT_TRUE(start.ShowLanguageMenu);
        EXPECT_TRUE(start.Result.Ok);
    }
    EXPECT_EQ(GetFile(LanguageDir() / "en-us.dyy"), "[Lge]\n");
    EXPECT_FALSE(fs::exists(LanguageDir() / "zh-cn.dyy"));
}

// A folder that cannot be created still shows the menu but reports the error, and the error names
// the blocking plain-file.
TEST_F(StartLanguageFolder, UnwritableFolderIsReported) {
    state_.ExeFolder = BlockedFolder();
    state_.LanguageIndex = LanguageEnglish;
    const TLanguageFolderStart start = PrepareLanguageFolder(state_);
    EXPECT_TRUE(start.ShowLanguageMenu);
    EXPECT_FALSE(start.Result.Ok);
    EXPECT_NE(start.Result.Error.find("plain-file"), std::string::npos) << start.Result.Error;
}

}  // namespace
}  // namespace infobatch
