// Applying a language file to a described window and reloading the messages.
#include <gtest/gtest.h>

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

using ApplyLanguageTest = TempConfig;

// The expectations pin how ApplyLanguage picks texts by component kind. Labels and push buttons
// always take a caption, and take a hint only when ShowHint is set. Menu items and actions take
// both. Check boxes, group boxes and tab sheets take only a caption, even with ShowHint set. Size
// panels take only a hint. File lists take only column texts. Components of kind Other take
// nothing.
TEST_F(ApplyLanguageTest, EachKindTakesItsTextsAndNothingElse) {
    // VTS has seven column setters, which is one more than ApplyLanguage fills. LabAbsent has no
    // key in the file, so it shows that a missing key leaves the old text.
    TFakeWindow window("W", {
                                {"LabQuiet", TComponentKind::Label, false},
                                {"LabHint", TComponentKind::Label, true},
                                {"MI", TComponentKind::MenuItem},
                                {"BTNQuiet", TComponentKind::PushButton, false},
                                {"BTNHint", TComponentKind::PushButton, true},
                                {"RBQuiet", TComponentKind::RadioButton, false},
                                {"RBHint", TComponentKind::RadioButton, true},
                                {"CB", TComponentKind::CheckBox, true},
                                {"GB", TComponentKind::GroupBox, true},
                                {"TS", TComponentKind::TabSheet, true},
                                {"SP", TComponentKind::SizePanel, true},
                                {"Act", TComponentKind::Action},
                                {"VTS", TComponentKind::FileList, false, 7},
                                {"ED", TComponentKind::Other, true},
                                {"LabAbsent", TComponentKind::Label, true},
                            });
    // Keys are window name, component name and property joined by dots, under [Lge]. CR LF line
    // ends match the shipped resource files.
    std::string file = "[Lge]\r\nW.Caption=new Caption\r\n";
    // Every listed component gets both a Caption and a Hint key. A text that stays "old" was
    // therefore skipped because of its kind, not because its key was absent.
    for (const char* name : {"LabQuiet", "LabHint", "MI", "BTNQuiet", "BTNHint", "RBQuiet",
                             "RBHint", "CB", "GB", "TS", "SP", "Act", "VTS", "ED"}) {
        for (const char* text : {".Caption", ".Hint"}) {
            file += std::string("W.") + name + text + "=new " + name + text + "\r\n";
        }
    }
    // Columns4 is left out to show that an absent key keeps the old text. Columns7 is written but
    // still stays old, because only columns 1 to 6 are applied.
    for (const char* column : {"1", "2", "3", "5", "6", "7"}) {  // no Columns4
        file += std::string("W.VTS.Columns") + column + "=new column " + column + "\r\n";
    }
    // This key names a component the window does not describe. The apply must still succeed.
    file += "W.Unknown.Caption=never read\r\n";
    PutFile(LanguageDir() / "en-us.dyy", file);

    // The Ok check comes before any text checks, so a failed load stops the test instead of
    // reporting dozens of "old" mismatches.
    ASSERT_TRUE(ApplyLanguage(state_, window.Describe(), "en-us.dyy").Ok);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Caption", "new Caption"},
        {"LabQuiet.Caption", "new LabQuiet.Caption"},
        {"LabQuiet.Hint", "old LabQuiet.Hint"},
        {"LabHint.Caption", "new LabHint.Caption"},
        {"LabHint.Hint", "new LabHint.Hint"},
        {"MI.Caption", "new MI.Caption"},
        {"MI.Hint", "new MI.Hint"},
        {"BTNQuiet.Caption", "new BTNQuiet.Caption"},
        {"BTNQuiet.Hint", "old BTNQuiet.Hint"},
        {"BTNHint.Caption", "new BTNHint.Caption"},
        {"BTNHint.Hint", "new BTNHint.Hint"},
        {"RBQuiet.Caption", "new RBQuiet.Caption"},
        {"RBQuiet.Hint", "old RBQuiet.Hint"},
        {"RBHint.Hint", "new RBHint.Hint"},
        {"CB.Caption", "new CB.Caption"},
        {"CB.Hint", "old CB.Hint"},
        {"GB.Caption", "new GB.Caption"},
        {"GB.Hint", "old GB.Hint"},
        {"TS.Caption", "new TS.Caption"},
        {"TS.Hint", "old TS.Hint"},
        {"SP.Caption", "old SP.Caption"},
        {"SP.Hint", "new SP.Hint"},
        {"Act.Caption", "new Act.Caption"},
        {"Act.Hint", "new Act.Hint"},
        {"VTS.Caption", "old VTS.Caption"},
        {"VTS.Columns1", "new column 1"},
        {"VTS.Columns3", "new column 3"},
        {"VTS.Columns4", "old column"},
        {"VTS.Columns6", "new column 6"},
        {"VTS.Columns7", "old column"},  // only six columns are translated
        {"ED.Caption", "old ED.Caption"},
        {"ED.Hint", "old ED.Hint"},
        {"LabAbsent.Caption", "old LabAbsent.Caption"},
        {"LabAbsent.Hint", "old LabAbsent.Hint"},
    };
    // Texts[key] inserts an empty string for an unknown key. A misspelled expectation therefore
    // fails as "" rather than crashing.
    for (const auto& [key, text] : expected)
        EXPECT_EQ(window.Texts[key], text) << key;
}

// Messages has seven slots, T0 to T6. Section and key names match in any case, and values are
// trimmed, so "T2 = two " gives "two". A key missing from the file empties its slot instead of
// keeping the built-in text. A key beyond T6, such as T9, is ignored.
TEST_F(ApplyLanguageTest, MissingMessageKeysEmptyTheirMessages) {
    TFakeWindow window("W", {});
    struct TCase {
        const char* Name;
        const char* File;
        std::vector<std::string> Messages;
    };
    const TCase cases[] = {
        {"no [Meg] section", "[Lge]\nW.Caption=x\n", {"", "", "", "", "", "", ""}},
        {"some keys", "[meg]\nt0=zero\nT2 = two \nT9=nine\n", {"zero", "", "two", "", "", "", ""}},
        {"all seven",
         "[Meg]\nT0=0\nT1=1\nT2=2\nT3=3\nT4=4\nT5=5\nT6=6\n",
         {"0", "1", "2", "3", "4", "5", "6"}},
    };
    for (const TCase& c : cases) {
        PutFile(LanguageDir() / "en-us.dyy", c.File);
        // The messages are reset to the built-ins before each case. An empty slot then proves this
        // call cleared it, not an earlier case.
        state_.Messages = BuiltInMessages();
        ASSERT_TRUE(ApplyLanguage(state_, window.Describe(), "en-us.dyy").Ok) << c.Name;
        EXPECT_EQ(state_.Messages, c.Messages) << c.Name;
    }
}

// With no en-us.dyy in the language folder, ApplyLanguage first writes both resources: A2 as
// en-us.dyy and A1 as zh-cn.dyy. It then applies the English file. The resource holds only T0 to
// T4, so the last two messages come out empty.
TEST_F(ApplyLanguageTest, MissingFileIsWrittenFromTheResourcesFirst) {
    TFakeWindow window("FrmMetadata", {{"GBNPass", TComponentKind::GroupBox},
                                       {"PassPanel", TComponentKind::SizePanel}});
    state_.Messages = BuiltInMessages();
    ASSERT_TRUE(ApplyLanguage(state_, window.Describe(), "en-us.dyy").Ok);
    EXPECT_EQ(GetFile(LanguageDir() / "en-us.dyy"), LanguageResource("A2"));
    EXPECT_EQ(GetFile(LanguageDir() / "zh-cn.dyy"), LanguageResource("A1"));
    // GBNPass is a group box and so takes its caption. PassPanel is a size panel and so takes its
    // hint. Both match the kind rules above.
    EXPECT_EQ(window.Texts["GBNPass.Caption"], "New information (an empty box clears its entry)");
    EXPECT_EQ(window.Texts["PassPanel.Hint"], "Click the bar to show or hide the open password");
    EXPECT_EQ(state_.Messages,
              (std::vector<std::string>{"Run error!", "Run success!", "Please add files!",
                                        "Please check the files to change first!",
                                        "To modify the file information on the selected file, "
                                        "are you sure?",
                                        "", ""}));
}

// Each failure must return Ok false with a non-empty error. It must also call no setter and leave
// the built-in messages untouched, so nothing is half applied.
TEST_F(ApplyLanguageTest, FileThatCannotBeHadChangesNothing) {
    TFakeWindow window("W", {{"Lab", TComponentKind::Label}});
    state_.Messages = BuiltInMessages();

    struct TCase {
        const char* Name;
        std::string ExeFolder;
        const char* FileName;
    };
    // Creates a folder named en-us.dyy under dirs/Language4. With the exe folder pointed at dirs/,
    // the language file path then names a folder.
    fs::create_directories(Root() / "dirs" / "Language4" / "en-us.dyy");  // not a file
    // The cases cover a folder that cannot be made, a folder in place of the file, a name with a
    // path part, and an empty exe folder.
    const TCase cases[] = {
        {"folder cannot be created", BlockedFolder(), "en-us.dyy"},
        {"path is a folder", (Root() / "dirs").string() + "/", "en-us.dyy"},
        {"not a plain file name", state_.ExeFolder, "../metadata.ini"},
        {"no config folder", "", "en-us.dyy"},
    };
    for (const TCase& c : cases) {
        // ExeFolder is changed per case and never restored. The last case leaves it empty, which
        // nothing later in this test reads.
        state_.ExeFolder = c.ExeFolder;
        const TOpResult result = ApplyLanguage(state_, window.Describe(), c.FileName);
        EXPECT_FALSE(result.Ok) << c.Name;
        EXPECT_FALSE(result.Error.empty()) << c.Name;
        EXPECT_EQ(window.SetterCalls, 0) << c.Name;
        EXPECT_EQ(state_.Messages, BuiltInMessages()) << c.Name;
    }
}

}  // namespace
}  // namespace infobatch
