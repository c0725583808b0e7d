#pragma once

// The product record, the application's language-dependent state, the settings file and the
// language files written from the program's own resources.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UPub_IniFile.h"

namespace infobatch {

// Language numbers. The locale table can also give 2 to 6 (German, Spanish, French, Italian,
// Dutch) and the settings file any number; this program only has texts for 0 and 1.
inline constexpr int32_t LanguageNotChosen = -1;
inline constexpr int32_t LanguageChinese = 0;
inline constexpr int32_t LanguageEnglish = 1;

// The per-language table index for a language number: Chinese for 0, English for anything
// else, so no table is ever indexed with a number it has no entry for.
constexpr int LanguageSlot(int32_t language) {
    return language == LanguageChinese ? 0 : 1;
}

// Two texts, Chinese first and English second; index with LanguageSlot.
using TTextPair = std::array<std::string, 2>;

// A colour as the window takes it: red, green and blue, or the system's button-face colour.
struct TProductColour {
    bool SystemButtonFace = false;
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;

    // Red in the lowest byte, then green and blue; the button-face system colour is 0xFF00000F.
    uint32_t Value() const;
};

struct TPub_System {
    TTextPair Title;
    std::string Version;
    // Empty where there is no such address.
    TTextPair HomePage;
    TTextPair EMail;
    TTextPair ProductPage;
    // The bundled guide, relative to the program's installed data folder.
    TTextPair HelpPage;
    std::string BannerPage;  // not used
    std::string SettingsFile;
    TProductColour ToolbarGradientStart;
    TProductColour ToolbarGradientStop;  // also the Run button
    TProductColour ToolButtonSelectionStart;
    TProductColour ToolButtonSelectionStop;
    TProductColour ToolButtonSelectionFrame;
    TTextPair OpenDialogTitle;
    TTextPair OpenDialogFilter;  // "description|pattern"
    TTextPair SaveDialogTitle;   // not used
    TTextPair SaveDialogFilter;  // not used
    std::vector<std::string> Extensions;
};

// This program's product record.
TPub_System ProductRowValues();

// Row status texts, index LanguageSlot(language) * 5 + code.
inline constexpr std::array<std::string_view, 10> StatusTexts = {
    "打开失败(密码?)",        "就绪",  "处理中",     "完成",     "失败",
    "Open failed(password?)", "Ready", "Processing", "Complete", "Failed",
};
// The status text of `code` (0..4) in `language`; empty for any other code.
std::string_view StatusText(int32_t language, int32_t code);

// How a run ended, as one line: "240 complete, 3 failed, 1 could not be opened" (parts that
// are zero are left out, but for the complete files).
std::string RunSummaryText(int32_t language, std::size_t complete, std::size_t failed,
                           std::size_t openFailed, std::size_t notProcessed);

// How a preview ended: "9 would change, 1 unchanged, 1 could not be opened".
std::string PreviewSummaryText(int32_t language, std::size_t changing, std::size_t unchanged,
                               std::size_t openFailed);

// The stable, untranslated name of a status code for scripts: "complete", "failed",
// "open_failed", "ready" ("processing" for 2); empty for any other code.
std::string_view ResultName(int32_t code);

// The seven message texts before any language file is applied: T0 to T4 in Chinese, then two
// empty ones.
std::vector<std::string> BuiltInMessages();

// The application's language and settings state. One object instead of unit globals, so the
// window, the command line and tests each hold their own.
struct TAppState {
    TPub_System ProductRow = ProductRowValues();
    // Home of the settings file and the language folder, with a trailing "/".
    std::string ExeFolder;
    std::string LanguageFolder = "Language4/";
    std::array<std::string, 2> LanguageFileNames = {"zh-cn.dyy", "en-us.dyy"};
    int32_t LanguageIndex = LanguageNotChosen;
    std::string OutputPath;
    int32_t CustomOutput = 0;
    // 1: an entry whose box is empty keeps what the file holds instead of being cleared.
    int32_t KeepEmptyEntries = 0;
    // 1: files are changed by an incremental update instead of a rewrite (TJobOptions).
    int32_t IncrementalUpdate = 0;
    // 1: new versions are copied over the files' own bytes (TJobOptions::InPlace).
    int32_t InPlace = 0;
    std::vector<std::string> Messages;

    // ExeFolder from the environment (DefaultExeFolder).
    static TAppState ForCurrentUser();
};

// "$XDG_CONFIG_HOME/infobatch/", or "~/.config/infobatch/" when that variable is unset or
// not an absolute path; empty when no home folder can be found either.
std::string DefaultExeFolder();
// $HOME, else the home folder of the user's account, else "/".
std::string HomeFolder();

// Windows locale id of a POSIX locale name such as "zh_CN.UTF-8" or "de_AT@euro"; a language
// without a known territory gets its main one ("zh" is zh_CN). 0 when unknown.
uint32_t LocaleIdOf(std::string_view localeName);
// The language number of a locale id by the locale table (unlisted ids give English).
int32_t LanguageOfLocaleId(uint32_t localeId);
// The language of the user's locale: LC_ALL, else LC_MESSAGES, else LANG.
int32_t LocaleLanguage();

std::string SettingsPath(const TAppState& state);
// Reads Y, P, C, K, I and N into LanguageIndex, OutputPath, CustomOutput, KeepEmptyEntries,
// IncrementalUpdate and InPlace. A missing file gives the defaults (-1, the home folder, 0, 0,
// 0, 0) silently;
// an unreadable one gives them with an error.
// P is replaced by the home folder unless it names an existing folder by an absolute path.
TOpResult ReadSettings(TAppState& state);
// Writes Y, P, C, K, I and N, in this order, into section "set" of the settings file, keeping every
// other line of it. Refuses (and leaves the file alone) when the existing file cannot be read
// or P cannot be held by an INI line.
TOpResult SaveSettings(const TAppState& state);

// The bytes of a built-in resource of type "LG" ("A1", "A2"); empty for any other name.
std::string_view LanguageResource(std::string_view name);
// With a trailing "/"; empty when ExeFolder is not known.
std::string LanguageFolderPath(const TAppState& state);
// Empty when `fileName` is not a plain file name.
std::string LanguageFilePath(const TAppState& state, std::string_view fileName);
// Writes both language files from the resources, replacing existing ones. Creating the folder
// may fail silently; then writing the files fails with an error.
TOpResult ExtractLanguageFiles(const TAppState& state);

// Start-up choice: Y from the settings, else the locale's language; numbers other than 0
// and 1 become English.
void ChooseStartLanguage(TAppState& state);

struct TLanguageFolderStart {
    bool ShowLanguageMenu = true;
    TOpResult Result;
};
// Start-up: without a language folder the language files are written, whatever the language,
// so the Language menu can switch from the first start on.
TLanguageFolderStart PrepareLanguageFolder(const TAppState& state);

}  // namespace infobatch
