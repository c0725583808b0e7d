/*
 * Loads a language file, recreating the language files once when it is missing, and pushes its
 * texts into a window through setters the window supplies. ApplyComponent chooses a component's
 * keys by its kind. ApplyLanguageTexts walks the window's components and then refills the message
 * table. SwitchLanguage loads the new file before it changes any state, so a refused switch leaves
 * LanguageIndex, the product texts and the window as they were. English1Click wraps the switch for
 * a menu item and saves the settings only when the language ended up as the item's.
 */
#include "UPub_SetActiveLanguage.h"

#include <algorithm>
#include <utility>

namespace infobatch {

namespace {

constexpr std::string_view TextSection = "Lge";
constexpr std::string_view MessageSection = "Meg";
// A list with fewer setters reads only as many keys as it has setters, e.g. 4 setters read
// Columns1 to Columns4; with more than six, the rest keep their texts.
constexpr std::size_t TranslatedColumns = 6;

// Calls `set` with the value of `key` when the file has that key and the text exists.
void SetFromKey(const TIniFile& file, const std::string& key, const TTextSetter& set) {
    // An empty setter means the component has no such text, so the key is not even looked up.
    if (!set) return;
    // Only a key that Find reports leads to a call; a missing key leaves the current text as it
    // is.
    if (std::optional<std::string> value = file.Find(TextSection, key)) set(*value);
}

void ApplyComponent(const TIniFile& file, const std::string& prefix,
                    const TComponentTexts& component) {
    // The file list's texts are its column headers, not a caption.
    const bool caption = component.Kind != TComponentKind::SizePanel &&
                         component.Kind != TComponentKind::FileList &&
                         component.Kind != TComponentKind::Other;
    bool hint = false;
    // Labels, push buttons and radio buttons follow ShowHint; menu items, actions and size panels
    // always read a hint key; the other kinds never do.
    switch (component.Kind) {
        case TComponentKind::Label:
        case TComponentKind::PushButton:
        case TComponentKind::RadioButton:
            hint = component.ShowHint;
            break;
        case TComponentKind::MenuItem:
        case TComponentKind::Action:
        case TComponentKind::SizePanel:
            hint = true;
            break;
        case TComponentKind::CheckBox:
        case TComponentKind::GroupBox:
        case TComponentKind::TabSheet:
        case TComponentKind::FileList:
        case TComponentKind::Other:
            break;
    }
    if (caption) SetFromKey(file, prefix + ".Caption", component.SetCaption);
    if (hint) SetFromKey(file, prefix + ".Hint", component.SetHint);
    if (component.Kind == TComponentKind::FileList) {
        const std::size_t columns = std::min(TranslatedColumns, component.SetColumnText.size());
        for (std::size_t i = 0; i < columns; ++i) {
            // Keys count from 1: setter 0 reads "prefix.Columns1".
            SetFromKey(file, prefix + ".Columns" + std::to_string(i + 1),
                       component.SetColumnText[i]);
        }
    }
}

}  // namespace

TLanguageFileLoad LoadLanguageFile(const TAppState& state, std::string_view fileName) {
    TLanguageFileLoad load;
    const std::string path = LanguageFilePath(state, fileName);
    // The message depends on the cause: no executable folder at all, or a name LanguageFilePath
    // refused.
    if (path.empty()) {
        load.Result =
            TOpResult::Fail(state.ExeFolder.empty() ? "No folder for the language files is known."
                                                    : "\"" + std::string(fileName) +
                                                          "\" is not a valid language file name.");
        return load;
    }
    // A missing file triggers a single extraction of the language files and one recheck, with no
    // further retry.
    if (!IsRegularFile(path)) {
        TOpResult extracted = ExtractLanguageFiles(state);
        if (!IsRegularFile(path)) {
            // When the extraction reported success but the file is still absent, a message of its
            // own is made; otherwise the extraction's own failure is passed on.
            load.Result =
                extracted.Ok
                    ? TOpResult::Fail("The language file \"" + path + "\" could not be recreated.")
                    : std::move(extracted);
            return load;
        }
    }
    TFileRead read = ReadConfigFile(path);
    // The file can vanish between the check and the read, so Missing gets its own message; any
    // other failure carries the reader's error.
    if (read.Result != TFileRead::Ok) {
        load.Result = TOpResult::Fail(read.Result == TFileRead::Missing
                                          ? "The language file \"" + path + "\" disappeared."
                                          : std::move(read.Error));
        return load;
    }
    // Result stays default-constructed, the same value ApplyLanguage returns for success.
    load.File = TIniFile::Parse(read.Bytes);
    return load;
}

void ApplyLanguageTexts(const TIniFile& file, const TWindowTexts& window,
                        std::vector<std::string>& messages) {
    SetFromKey(file, window.Name + ".Caption", window.SetCaption);
    for (const TComponentTexts& component : window.Components) {
        // A nameless component would have no key of its own (it would read "Window..Caption"), so
        // it is skipped.
        if (component.Name.empty()) continue;
        ApplyComponent(file, window.Name + "." + component.Name, component);
    }
    // The caller's vector size decides which keys are read, e.g. three entries read T0, T1 and T2;
    // the file neither adds nor removes entries.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i] = file.ReadString(MessageSection, "T" + std::to_string(i), "");
    }
}

TOpResult ApplyLanguage(TAppState& state, const TWindowTexts& window, std::string_view fileName) {
    TLanguageFileLoad load = LoadLanguageFile(state, fileName);
    if (!load.File) return load.Result;
    ApplyLanguageTexts(*load.File, window, state.Messages);
    return {};
}

TProductTexts ProductTextsFor(const TPub_System& product, int32_t language) {
    // The product arrays are indexed by the slot, never by the raw language number.
    const int slot = LanguageSlot(language);
    TProductTexts texts;
    texts.ApplicationTitle = product.Title[slot];
    texts.WindowCaption = product.Title[slot] + " " + product.Version;
    texts.SoftName = product.Title[slot];
    texts.OpenDialogTitle = product.OpenDialogTitle[slot];
    texts.OpenDialogFilter = product.OpenDialogFilter[slot];
    texts.HelpPage = product.HelpPage[slot];
    return texts;
}

TSwitchResult SwitchLanguage(TAppState& state, int32_t newLanguage, const TWindowTexts& mainWindow,
                             const TProductTextsSink& applyProductTexts) {
    // The comparison is made on the slot, so a number that maps to the current slot gives
    // Unchanged without reading any file.
    const int32_t language = LanguageSlot(newLanguage);
    if (language == state.LanguageIndex) return {};

    // The file of the language switched to is the one applied, so it is the one that must be
    // there; otherwise the window would end up half in the old language.
    TLanguageFileLoad load =
        LoadLanguageFile(state, state.LanguageFileNames[static_cast<std::size_t>(language)]);
    // Refused carries the load's error; no state has been touched yet.
    if (!load.File) return {TSwitchOutcome::Refused, std::move(load.Result.Error)};

    // The index is set first, then the product texts go to the callback, then the window texts and
    // the messages are applied.
    state.LanguageIndex = language;
    if (applyProductTexts) applyProductTexts(ProductTextsFor(state.ProductRow, language));
    ApplyLanguageTexts(*load.File, mainWindow, state.Messages);
    return {TSwitchOutcome::Switched, {}};
}

int CheckLanguageMenuItem(std::span<const TLanguageMenuItem> items, int32_t languageIndex) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first matching item wins; items outside the Language group are ignored even when
        // their Tag matches.
        if (items[i].InLanguageGroup && items[i].Tag == languageIndex) return static_cast<int>(i);
    }
    return -1;
}

TMenuClickResult English1Click(TAppState& state, const TLanguageMenuItem& clicked,
                               const TWindowTexts& mainWindow,
                               const TProductTextsSink& applyProductTexts) {
    TMenuClickResult result;
    // An already checked item yields an empty result: Unchanged, no check, no save.
    if (clicked.Checked) return result;
    result.Switch = SwitchLanguage(state, clicked.Tag, mainWindow, applyProductTexts);
    // This is tested after the switch, so a language that already is the item's also checks the
    // item and saves, while a refused switch does neither.
    if (state.LanguageIndex == clicked.Tag) {
        result.CheckItem = true;
        result.Saved = SaveSettings(state);
    }
    return result;
}

}  // namespace infobatch
