#pragma once

// Applying a language file to a window, and the language switch of the main window, without
// any window toolkit: the window describes its components and hands over setters for their
// texts; what a switch changes beyond those texts comes back through a callback.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UPub_Declare.h"
#include "UPub_IniFile.h"

namespace infobatch {

enum class TComponentKind : uint8_t {
    Label,  // plain, styled and link labels
    MenuItem,
    PushButton,  // plain and bitmap buttons
    RadioButton,
    CheckBox,
    GroupBox,
    TabSheet,
    SizePanel,
    Action,
    FileList,
    Other,  // never touched
};

using TTextSetter = std::function<void(const std::string&)>;

// One component of a window as far as its translatable texts go. A setter left empty means
// the component has no such text.
struct TComponentTexts {
    std::string Name;
    TComponentKind Kind = TComponentKind::Other;
    // Labels, push buttons and radio buttons take a hint text only when they show hints.
    bool ShowHint = false;
    TTextSetter SetCaption;
    TTextSetter SetHint;
    // File list: header texts of column 1, 2, ... (at most six are translated).
    std::vector<TTextSetter> SetColumnText;
};

struct TWindowTexts {
    std::string Name;  // the window's component name, e.g. "FrmMetadata"
    TTextSetter SetCaption;
    std::vector<TComponentTexts> Components;  // in the window's component order
};

struct TLanguageFileLoad {
    std::optional<TIniFile> File;
    TOpResult Result;
};

// Reads a language file of the language folder, writing the language files first when it is
// missing. No file when it is still missing or cannot be read.
TLanguageFileLoad LoadLanguageFile(const TAppState& state, std::string_view fileName);

// Sets every text that `file` has a key for (section "Lge", keys Window.Caption,
// Window.Component.Caption / .Hint / .Columns1-6 by the component's kind); texts without a
// key stay as they are. Then reloads each entry i of `messages` from key Ti of section
// "Meg", a missing key giving an empty message.
void ApplyLanguageTexts(const TIniFile& file, const TWindowTexts& window,
                        std::vector<std::string>& messages);

// LoadLanguageFile, then ApplyLanguageTexts with the state's Messages. When the file cannot
// be had, nothing changes and the result says why.
TOpResult ApplyLanguage(TAppState& state, const TWindowTexts& window, std::string_view fileName);

// The product texts of the main window in one language.
struct TProductTexts {
    std::string ApplicationTitle;
    std::string WindowCaption;  // title, a blank and the version
    std::string SoftName;       // the getting-started panel's product name
    std::string OpenDialogTitle;
    std::string OpenDialogFilter;
    std::string HelpPage;  // address of the Operations Guide link, which is made visible
};
TProductTexts ProductTextsFor(const TPub_System& product, int32_t language);

using TProductTextsSink = std::function<void(const TProductTexts&)>;

enum class TSwitchOutcome : uint8_t { Unchanged, Switched, Refused };
struct TSwitchResult {
    TSwitchOutcome Outcome = TSwitchOutcome::Unchanged;
    std::string Error;  // why a switch was refused
};

// Changes the main window to `newLanguage` (anything but 0 means English): the new language's
// file must be present or recreatable and readable, else the switch is refused and nothing
// changes. On a switch, LanguageIndex is set, `applyProductTexts` receives the new product
// texts and the file is applied to `mainWindow` and the messages.
TSwitchResult SwitchLanguage(TAppState& state, int32_t newLanguage, const TWindowTexts& mainWindow,
                             const TProductTextsSink& applyProductTexts);

// An item of the main menu as the Language group sees it.
struct TLanguageMenuItem {
    int32_t Tag = 0;  // its language number
    bool Checked = false;
    bool InLanguageGroup = true;
};

// The item to check when the main window is shown: the first Language item whose Tag is
// `languageIndex`; -1 when there is none.
int CheckLanguageMenuItem(std::span<const TLanguageMenuItem> items, int32_t languageIndex);

struct TMenuClickResult {
    bool CheckItem = false;  // check the clicked item (the group unchecks the other)
    TSwitchResult Switch;
    TOpResult Saved;  // SaveSettings, when the item is checked
};

// A click on a Language item: nothing when it is checked already; else the switch, and when
// the language now is the item's, the item is to be checked and the settings are saved.
TMenuClickResult English1Click(TAppState& state, const TLanguageMenuItem& clicked,
                               const TWindowTexts& mainWindow,
                               const TProductTextsSink& applyProductTexts);

}  // namespace infobatch
