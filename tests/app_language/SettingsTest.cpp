// The settings file, the start-up language choice and the product record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AppVersion.h"
#include "TempConfig.h"
#include "UPub_Declare.h"
#include "UPub_SetActiveLanguage.h"

namespace infobatch {
namespace {

using testing::GetFile;
using testing::PutFile;
using testing::TempConfig;
namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // The original value is saved only the first time a name is set. After several Set calls, the
    // destructor therefore puts back the value from before the test, not a later one. A null value
    // unsets the variable.
    void Set(const char* name, const char* value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // A variable that was unset before the test is unset again, not set to an empty string.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    // nullopt records that the variable did not exist before the test.
    std::map<std::string, std::optional<std::string>> saved_;
};

using Settings = TempConfig;

// Every field is first given a non-default value, so a ReadSettings that left fields alone would
// fail. With no file, the read succeeds, resets all fields to their defaults, and creates nothing.
TEST_F(Settings, MissingFileGivesDefaultsWithoutError) {
    state_.LanguageIndex = 1;
    state_.OutputPath = "/somewhere";
    state_.CustomOutput = 1;
    state_.KeepEmptyEntries = 1;
    state_.IncrementalUpdate = 1;
    state_.InPlace = 1;
    EXPECT_TRUE(ReadSettings(state_).Ok);
    EXPECT_EQ(state_.LanguageIndex, -1);
    EXPECT_EQ(state_.OutputPath, HomeFolder());
    EXPECT_EQ(state_.CustomOutput, 0);
    EXPECT_EQ(state_.KeepEmptyEntries, 0);
    EXPECT_EQ(state_.IncrementalUpdate, 0);
    EXPECT_EQ(state_.InPlace, 0);
    EXPECT_FALSE(fs::exists(Config()));
}

TEST_F(Settings, RoundTripCreatesTheFolderAndWritesYPCKINInOrder) {
    state_.LanguageIndex = 1;
    state_.OutputPath = Root().string();
    state_.CustomOutput = 1;
    state_.KeepEmptyEntries = 1;
    state_.IncrementalUpdate = 1;
    state_.InPlace = 1;
    ASSERT_TRUE(SaveSettings(state_).Ok);
    EXPECT_EQ(GetFile(SettingsFile()),
              "[set]\nY=1\nP=" + Root().string() + "\nC=1\nK=1\nI=1\nN=1\n");

    TAppState read;
    // ExeFolder decides where the settings file is looked for, so the fresh state needs the same
    // one.
    read.ExeFolder = state_.ExeFolder;
    ASSERT_TRUE(ReadSettings(read).Ok);
    EXPECT_EQ(read.LanguageIndex, 1);
    EXPECT_EQ(read.OutputPath, Root().string());
    EXPECT_EQ(read.CustomOutput, 1);
    EXPECT_EQ(read.KeepEmptyEntries, 1);
    EXPECT_EQ(read.IncrementalUpdate, 1);
    EXPECT_EQ(read.InPlace, 1);
}

// The output path holds quotes and ends with a blank. This relies on the writer's encoding for
// values the reader would otherwise trim or unquote. The folder is created because a path that
// does not exist is read back as HomeFolder().
TEST_F(Settings, OutputFolderWithBlanksAndQuotesSurvives) {
    state_.OutputPath = (Root() / " \"odd\" ").string();  // ends with a blank
    fs::create_directory(state_.OutputPath);
    ASSERT_TRUE(SaveSettings(state_).Ok);
    TAppState read;
    read.ExeFolder = state_.ExeFolder;
    ASSERT_TRUE(ReadSettings(read).Ok);
    EXPECT_EQ(read.OutputPath, state_.OutputPath);
}

// HomeFolderPath true means the output path must fall back to HomeFolder(). The three trailing
// flags default to 0.
struct TSettingsCase {
    const char* Name;
    std::string Text;
    int32_t Language;
    bool HomeFolderPath;
    int32_t Custom;
    int32_t KeepEmpty = 0;
    int32_t Incremental = 0;
    int32_t InPlace = 0;
};

TEST_F(Settings, ValuesReadByTheUsualRules) {
    const std::string existing = Root().string();
    const std::vector<TSettingsCase> cases = {
        {"keys and section in other case", "[SET]\ny = 0\np=" + existing + "\nc=1\n", 0, false, 1},
        {"missing keys", "[set]\n", -1, true, 0},
        {"no set section", "[other]\nY=1\n", -1, true, 0},
        {"not numbers", "[set]\nY=English\nC=yes\n", -1, true, 0},
        {"other language numbers kept as read", "[set]\nY=5\n", 5, true, 0},
        {"folder that does not exist", "[set]\nP=" + existing + "/gone\n", -1, true, 0},
        {"relative folder", "[set]\nP=.\n", -1, true, 0},
        {"empty folder", "[set]\nP=\n", -1, true, 0},
        {"binary junk", std::string("\x01\xff[set\0Y=1\n", 11), -1, true, 0},
        {"empty boxes kept", "[set]\nK=1\n", -1, true, 0, 1},
        {"empty boxes cleared", "[set]\nK=0\n", -1, true, 0, 0},
        // Only 1 turns the option on; a file from an older version has no K at all.
        {"keep flag not 1", "[set]\nK=2\n", -1, true, 0, 0},
        {"keep flag not a number", "[set]\nK=yes\n", -1, true, 0, 0},
        {"incremental update", "[set]\nI=1\n", -1, true, 0, 0, 1},
        {"incremental flag not 1", "[set]\nI=2\n", -1, true, 0, 0, 0},
        {"in place", "[set]\nN=1\n", -1, true, 0, 0, 0, 1},
        {"in-place flag not 1", "[set]\nN=yes\n", -1, true, 0, 0, 0, 0},
    };
    for (const TSettingsCase& c : cases) {
        PutFile(SettingsFile(), c.Text);
        // state_ is reused across cases without a reset. Values from one case not leaking into the
        // next shows that each read sets every field.
        EXPECT_TRUE(ReadSettings(state_).Ok) << c.Name;
        EXPECT_EQ(state_.LanguageIndex, c.Language) << c.Name;
        EXPECT_EQ(state_.OutputPath, c.HomeFolderPath ? HomeFolder() : existing) << c.Name;
        EXPECT_EQ(state_.CustomOutput, c.Custom) << c.Name;
        EXPECT_EQ(state_.KeepEmptyEntries, c.KeepEmpty) << c.Name;
        EXPECT_EQ(state_.IncrementalUpdate, c.Incremental) << c.Name;
        EXPECT_EQ(state_.InPlace, c.InPlace) << c.Name;
    }
}

TEST_F(Settings, SaveKeepsOtherSectionsAndKeys) {
    PutFile(SettingsFile(), "; mine\r\n[window]\r\nx=10\r\n[set]\r\nY=0\r\nextra=keep\r\n");
    state_.LanguageIndex = 1;
    state_.OutputPath = "/tmp";
    ASSERT_TRUE(SaveSettings(state_).Ok);
    EXPECT_EQ(GetFile(SettingsFile()),
              "; "
              "mine\r\n[window]\r\nx=10\r\n[set]\r\nY=1\r\nextra=keep\r\nP=/"
              "tmp\r\nC=0\r\nK=0\r\nI=0\r\nN=0\r\n");
}

// A folder standing where metadata.ini should be makes the read fail with an error naming the
// file, yet the language still defaults to -1. A file one byte over MaxConfigFileSize cannot be
// read. Save then refuses too, and the unchanged size shows the file was not overwritten.
TEST_F(Settings, UnreadableFileGivesDefaultsAndIsNotOverwritten) {
    fs::create_directories(SettingsFile());  // a folder where the file should be
    state_.LanguageIndex = 1;
    const TOpResult read = ReadSettings(state_);
    EXPECT_FALSE(read.Ok);
    EXPECT_NE(read.Error.find("metadata.ini"), std::string::npos);
    EXPECT_EQ(state_.LanguageIndex, -1);

    PutFile(Root() / "other" / "metadata.ini", std::string(MaxConfigFileSize + 1, 'x'));
    state_.ExeFolder = (Root() / "other").string() + "/";
    EXPECT_FALSE(ReadSettings(state_).Ok);
    EXPECT_FALSE(SaveSettings(state_).Ok);
    EXPECT_EQ(fs::file_size(Root() / "other" / "metadata.ini"), MaxConfigFileSize + 1);
}

// An output path with a line break is refused before any file is created. A blocked folder gives
// an error naming "plain-file". An empty ExeFolder makes both save and read fail.
TEST_F(Settings, SaveRefusesWhatItCannotStore) {
    state_.OutputPath = Root().string() + "/line\nbreak";
    const TOpResult newline = SaveSettings(state_);
    EXPECT_FALSE(newline.Ok);
    EXPECT_FALSE(newline.Error.empty());
    EXPECT_FALSE(fs::exists(SettingsFile()));

    state_.OutputPath = "/tmp";
    state_.ExeFolder = BlockedFolder();
    const TOpResult blocked = SaveSettings(state_);
    EXPECT_FALSE(blocked.Ok);
    EXPECT_NE(blocked.Error.find("plain-file"), std::string::npos) << blocked.Error;

    state_.ExeFolder.clear();
    EXPECT_FALSE(SaveSettings(state_).Ok);
    EXPECT_FALSE(ReadSettings(state_).Ok);
}

// An absolute XDG_CONFIG_HOME gives that folder plus "infobatch/", with no doubled slash after its
// trailing one. A relative or unset value falls back to HOME plus "/.config/infobatch/".
// ForCurrentUser takes the same folder.
TEST(ConfigFolder, FollowsXdgConfigHome) {
    ScopedEnvironment env;
    env.Set("XDG_CONFIG_HOME", "/x/conf/");
    env.Set("HOME", "/home/u");
    EXPECT_EQ(DefaultExeFolder(), "/x/conf/infobatch/");
    env.Set("XDG_CONFIG_HOME", "relative/conf");  // ignored: not absolute
    EXPECT_EQ(DefaultExeFolder(), "/home/u/.config/infobatch/");
    env.Set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DefaultExeFolder(), "/home/u/.config/infobatch/");
    EXPECT_EQ(HomeFolder(), "/home/u");
    EXPECT_EQ(TAppState::ForCurrentUser().ExeFolder, "/home/u/.config/infobatch/");
}

struct TLocaleCase {
    const char* Locale;
    int32_t Language;
};

// Language indexes run 0 Chinese, 1 English, 2 German, 3 Spanish, 4 French, 5 Italian and 6 Dutch.
// Matching ignores case, the encoding after '.' and the modifier after '@', and accepts '-' as the
// separator. C, POSIX, empty and unlisted languages give 1. A locale id of 0 gives 1.
TEST(Locale, MapsToTheLanguageTable) {
    const TLocaleCase cases[] = {
        {"zh_CN.UTF-8", 0},
        {"zh_CN", 0},
        {"zh_TW.UTF-8", 0},
        {"zh_HK", 0},
        {"zh_SG.GB2312", 0},
        {"zh", 0},
        {"ZH_cn.utf8", 0},
        {"zh-CN", 0},
        {"zh_MO", 1},  // Macau's id is not in the Chinese row
        {"en_US.UTF-8", 1},
        {"en_GB", 1},
        {"en_AU", 1},
        {"en_DK.UTF-8", 1},
        {"C", 1},
        {"C.UTF-8", 1},
        {"POSIX", 1},
        {"", 1},
        {"de_DE.UTF-8", 2},
        {"de_AT@euro", 2},
        {"de_CH", 2},
        {"de", 2},
        {"es_MX", 3},
        {"es_AR.UTF-8", 3},
        {"fr_FR", 4},
        {"fr_CA", 4},
        {"it_IT", 5},
        {"it_CH", 5},
        {"nl_NL", 6},
        {"nl_BE@euro", 6},
        {"ja_JP.UTF-8", 1},
        {"ru_RU", 1},
        {"_", 1},
        {"@", 1},
    };
    for (const TLocaleCase& c : cases) {
        EXPECT_EQ(LanguageOfLocaleId(LocaleIdOf(c.Locale)), c.Language) << c.Locale;
    }
    EXPECT_EQ(LocaleIdOf("zh_CN.UTF-8"), 2052u);
    EXPECT_EQ(LocaleIdOf("en_GB"), 2057u);
    EXPECT_EQ(LanguageOfLocaleId(1034), 3);  // traditional Spanish sort
    EXPECT_EQ(LanguageOfLocaleId(0), 1);
}

// The order is LC_ALL, then LC_MESSAGES, then LANG. An empty LC_ALL counts as unset. With none of
// the three set, the result is 1.
TEST(Locale, TakesLcAllThenLcMessagesThenLang) {
    ScopedEnvironment env;
    env.Set("LC_ALL", "zh_CN.UTF-8");
    env.Set("LC_MESSAGES", "en_US.UTF-8");
    env.Set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(LocaleLanguage(), 0);
    env.Set("LC_ALL", "");
    EXPECT_EQ(LocaleLanguage(), 1);
    env.Set("LC_MESSAGES", nullptr);
    EXPECT_EQ(LocaleLanguage(), 2);
    env.Set("LANG", nullptr);
    EXPECT_EQ(LocaleLanguage(), 1);
}

// A stored -1 takes the locale, which is Chinese here. A stored 0 or 1 is kept. Every other stored
// value, including 2 to 6, other negatives and INT32_MAX, becomes 1.
TEST(StartLanguage, StoredChoiceElseLocaleAndOnlyZeroOrOne) {
    ScopedEnvironment env;
    env.Set("LC_ALL", "zh_TW.UTF-8");
    const std::vector<std::pair<int32_t, int32_t>> cases = {{-1, 0}, {0, 0},  {1, 1},        {2, 1},
                                                            {6, 1},  {-7, 1}, {INT32_MAX, 1}};
    for (const auto& [stored, chosen] : cases) {
        TAppState state;
        state.LanguageIndex = stored;
        ChooseStartLanguage(state);
        EXPECT_EQ(state.LanguageIndex, chosen) << stored;
    }
    // The French locale maps to 4, and ChooseStartLanguage turns that into 1.
    env.Set("LC_ALL", "fr_FR.UTF-8");  // French has no texts: English
    TAppState state;
    ChooseStartLanguage(state);
    EXPECT_EQ(state.LanguageIndex, 1);
}

// ProductTextsFor takes 1 for English and 0 for Chinese. Any other index, such as 4, gets the
// English texts. The English window caption must equal VersionLine().
TEST(ProductRecord, TextsPerLanguage) {
    const TPub_System row = ProductRowValues();
    EXPECT_EQ(row.Title[1], ProductTitleEnglish);
    EXPECT_EQ(row.Version, "2.0.1");
    EXPECT_EQ(row.SettingsFile, "metadata.ini");
    EXPECT_EQ(row.Extensions, std::vector<std::string>{".pdf"});
    EXPECT_EQ(row.ToolbarGradientStop.Value(), 0xFF7979u);
    EXPECT_EQ(row.ToolButtonSelectionStart.Value(), 0xFF00000Fu);
    // Addresses the user is shown are real or absent: never a reserved example domain.
    for (const TTextPair* addresses : {&row.HomePage, &row.EMail, &row.ProductPage}) {
        for (const std::string& address : *addresses)
            EXPECT_EQ(address.find("example."), std::string::npos) << address;
    }

    const TProductTexts english = ProductTextsFor(row, 1);
    EXPECT_EQ(english.WindowCaption, VersionLine());
    EXPECT_EQ(english.OpenDialogFilter, "PDF files(*.pdf)|*.pdf");
    const TProductTexts chinese = ProductTextsFor(row, 0);
    EXPECT_EQ(chinese.WindowCaption, "PDF文档信息批量修改器 2.0.1");
    EXPECT_EQ(chinese.OpenDialogTitle, "选择PDF文件(支持多选)");
    EXPECT_EQ(ProductTextsFor(row, 4).ApplicationTitle, english.ApplicationTitle);
}

// StatusText(language, code) knows codes 0 to 4. A language other than 0 falls back to English, so
// language 5 gives "Complete". A code outside 0 to 4 gives an empty string.
TEST(StatusTexts, IndexedByLanguageAndCode) {
    EXPECT_EQ(StatusText(0, 0), "打开失败(密码?)");
    EXPECT_EQ(StatusText(0, 3), "完成");
    EXPECT_EQ(StatusText(1, 0), "Open failed(password?)");
    EXPECT_EQ(StatusText(1, 4), "Failed");
    EXPECT_EQ(StatusText(5, 3), "Complete");
    EXPECT_EQ(StatusText(1, 5), "");
    EXPECT_EQ(StatusText(0, -1), "");
}

}  // namespace
}  // namespace infobatch
