/*
 * Builds the product record, maps the user's locale to a language number, keeps the settings file
 * and writes the language files from built-in resources. TAppState::ForCurrentUser sets ExeFolder
 * through DefaultExeFolder, and every path below is built from it. When ExeFolder is empty, path
 * helpers return empty and the file operations fail with NoConfigFolder. At start-up ReadSettings
 * loads Y, then ChooseStartLanguage resolves an unchosen language through LocaleLanguage,
 * LocaleIdOf and LanguageOfLocaleId. PrepareLanguageFolder then writes the language files when
 * their folder is absent.
 */
#include "UPub_Declare.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "AppVersion.h"

namespace infobatch {

namespace {

constexpr std::string_view SettingsSection = "set";

TProductColour Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return {false, red, green, blue};
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// $HOME, else the account's home folder; empty when neither is known.
std::string KnownHomeFolder() {
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    // sysconf gives -1 when the system sets no limit; the 16384-byte buffer is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

// Strips repeated trailing slashes and then adds exactly one, keeping a lone root: "/a//" gives
// "/a/", "/" stays "/", and "" gives "/".
std::string WithTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

TOpResult NoConfigFolder() {
    return TOpResult::Fail(
        "No folder for the settings is known: neither XDG_CONFIG_HOME nor HOME is set.");
}

struct TLocaleRow {
    std::string_view Name;  // "ll" (the language's main territory) or "ll_CC"
    uint32_t Id;
};

// Windows locale ids of the languages the locale table distinguishes.
constexpr TLocaleRow LocaleRows[] = {
    {"zh", 2052},     {"zh_CN", 2052},  {"zh_TW", 1028},  {"zh_HK", 3076},  {"zh_SG", 4100},
    {"zh_MO", 5124},  {"en", 1033},     {"en_US", 1033},  {"en_GB", 2057},  {"en_AU", 3081},
    {"en_CA", 4105},  {"en_NZ", 5129},  {"en_IE", 6153},  {"en_ZA", 7177},  {"en_JM", 8201},
    {"en_BZ", 10249}, {"en_TT", 11273}, {"en_ZW", 12297}, {"en_PH", 13321}, {"en_IN", 16393},
    {"en_MY", 17417}, {"en_SG", 18441}, {"de", 1031},     {"de_DE", 1031},  {"de_CH", 2055},
    {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},  {"es", 3082},     {"es_ES", 3082},
    {"es_MX", 2058},  {"es_GT", 4106},  {"es_CR", 5130},  {"es_PA", 6154},  {"es_DO", 7178},
    {"es_VE", 8202},  {"es_CO", 9226},  {"es_PE", 10250}, {"es_AR", 11274}, {"es_EC", 12298},
    {"es_CL", 13322}, {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394}, {"es_SV", 17418},
    {"es_HN", 18442}, {"es_NI", 19466}, {"es_PR", 20490}, {"es_US", 21514}, {"fr", 1036},
    {"fr_FR", 1036},  {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr_LU", 5132},
    {"fr_MC", 6156},  {"it", 1040},     {"it_IT", 1040},  {"it_CH", 2064},  {"nl", 1043},
    {"nl_NL", 1043},  {"nl_BE", 2067},  {"C", 1033},      {"POSIX", 1033},
};

struct TLanguageRow {
    int32_t Language;
    std::initializer_list<uint32_t> Ids;
};

// Compared in this order; ids in no row give English.
const TLanguageRow LanguageRows[] = {
    {0, {2052, 3076, 4100, 1028}},
    {1, {1033, 3081, 2057, 10249, 4105, 6153, 8201, 5129, 7177, 11273}},
    {2, {1031, 3079, 5127, 4103, 2055}},
    {3,
     {1034, 11274, 16394, 13322, 9226, 5130, 7178, 12298, 4106, 18442, 2058, 19466, 6154, 10250,
      20490, 15370, 17418, 14346, 8202}},
    {4, {1036, 2060, 3084, 5132, 4108}},
    {5, {1040, 2064}},
    {6, {1043, 2067}},
};

// Linear search that returns the first row with exactly this name; names are case-sensitive, and 0
// means no row matched.
uint32_t FindLocaleId(std::string_view name) {
    for (const TLocaleRow& row : LocaleRows) {
        if (row.Name == name) return row.Id;
    }
    return 0;
}

// Rejects empty, "." and "..", and any slash or NUL, so the name cannot leave the language folder.
// The two-character view is needed because a plain literal would end at the NUL.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

// Rgb(255, 191, 255) gives 0x00FFBFFF, with red in the lowest byte. For the button-face flag the
// stored RGB bytes are ignored.
uint32_t TProductColour::Value() const {
    if (SystemButtonFace) return 0xFF00000Fu;
    return static_cast<uint32_t>(Red) | (static_cast<uint32_t>(Green) << 8) |
           (static_cast<uint32_t>(Blue) << 16);
}

TPub_System ProductRowValues() {
    TPub_System row;
    row.Title = {"PDF文档信息批量修改器", ProductTitleEnglish};
    row.Version = ProductVersion;
    // No web site or mailbox exists for the program yet: the window hides what has no address
    // and points to the bundled guide instead.
    row.HomePage = {"", ""};
    row.EMail = {"", ""};
    row.ProductPage = {"", ""};
    row.HelpPage = {"docs/guide-zh.html", "docs/guide-en.html"};
    row.SettingsFile = "metadata.ini";
    row.ToolbarGradientStart = Rgb(255, 191, 255);
    row.ToolbarGradientStop = Rgb(121, 121, 255);
    // The flag makes Value return the system colour, so the zero RGB bytes here are never used.
    row.ToolButtonSelectionStart = TProductColour{true, 0, 0, 0};
    row.ToolButtonSelectionStop = Rgb(128, 128, 64);
    row.ToolButtonSelectionFrame = Rgb(255, 255, 255);
    row.OpenDialogTitle = {"选择PDF文件(支持多选)",
                           "Select the PDF file (supports multiple selection)"};
    row.OpenDialogFilter = {"PDF文件(*.pdf)|*.pdf", "PDF files(*.pdf)|*.pdf"};
    row.Extensions = {".pdf"};
    return row;
}

// Codes outside 0..4 return before indexing; otherwise language 1 and code 3 index slot 8,
// "Complete". Any language other than 0 reads the English half.
std::string_view StatusText(int32_t language, int32_t code) {
    if (code < 0 || code > 4) return {};
    return StatusTexts[static_cast<std::size_t>(LanguageSlot(language) * 5 + code)];
}

std::string RunSummaryText(int32_t language, std::size_t complete, std::size_t failed,
                           std::size_t openFailed, std::size_t notProcessed) {
    const bool chinese = LanguageSlot(language) == 0;
    std::string text = std::to_string(complete) + (chinese ? " 个已完成" : " complete");
    // Appends only non-zero counts, with a full-width comma in Chinese; complete is always
    // written. (10, 0, 2, 0) gives "10 complete, 2 could not be opened".
    const auto part = [&](std::size_t count, const char* zh, const char* en) {
        if (count == 0) return;
        text += chinese ? "，" : ", ";
        text += std::to_string(count);
        text += chinese ? zh : en;
    };
    part(failed, " 个失败", " failed");
    part(openFailed, " 个无法打开", " could not be opened");
    part(notProcessed, " 个未处理", " not processed");
    return text;
}

std::string PreviewSummaryText(int32_t language, std::size_t changing, std::size_t unchanged,
                               std::size_t openFailed) {
    const bool chinese = LanguageSlot(language) == 0;
    // The changing count is written even when it is 0; the other two counts appear only when
    // non-zero.
    std::string text = std::to_string(changing) + (chinese ? " 个将被修改" : " would change");
    if (unchanged > 0)
        text += (chinese ? "，" : ", ") + std::to_string(unchanged) +
                (chinese ? " 个不变" : " unchanged");
    if (openFailed > 0)
        text += (chinese ? "，" : ", ") + std::to_string(openFailed) +
                (chinese ? " 个无法打开" : " could not be opened");
    return text;
}

std::string_view ResultName(int32_t code) {
    static constexpr std::array<std::string_view, 5> Names = {"open_failed", "ready", "processing",
                                                              "complete", "failed"};
    // Bounds-checked, so a negative code or one of 5 or more gives an empty view rather than an
    // out-of-range read.
    return code >= 0 && code < 5 ? Names[static_cast<std::size_t>(code)] : std::string_view();
}

std::vector<std::string> BuiltInMessages() {
    return {"执行出错！",
            "执行成功！",
            "请添加文件！",
            "请先勾选要修改的文件！",
            "将要对选择的文件修改文件信息，您确定吗？",
            "",
            ""};
}

TAppState TAppState::ForCurrentUser() {
    TAppState state;
    state.ExeFolder = DefaultExeFolder();
    return state;
}

std::string DefaultExeFolder() {
    const std::string config = EnvironmentValue("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and the home folder is used instead. With HOME=/home/u
    // the result is "/home/u/.config/infobatch/".
    if (!config.empty() && config.front() == '/') return WithTrailingSlash(config) + "infobatch/";
    const std::string home = KnownHomeFolder();
    if (home.empty()) return {};
    return WithTrailingSlash(home) + ".config/infobatch/";
}

std::string HomeFolder() {
    std::string home = KnownHomeFolder();
    // Falls back to "/" so ReadSettings always has an output folder to default to.
    return home.empty() ? std::string("/") : home;
}

uint32_t LocaleIdOf(std::string_view localeName) {
    // Drops the codeset and modifier first: "de_AT@euro" becomes "de_AT". "C" and "POSIX" are
    // looked up before case folding, because the table holds them in upper case.
    std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return FindLocaleId(name);
    // Accepts "_" or "-" between language and territory and normalises the case. "ZH-tw" becomes
    // "zh_TW", giving 1028. An unknown territory falls back to the bare language, so "en_XX" gives
    // the "en" row's 1033. An empty language gives 0.
    const std::size_t separator = name.find_first_of("_-");
    std::string language(name.substr(0, separator));
    for (char& c : language) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (language.empty()) return 0;
    if (separator != std::string_view::npos) {
        std::string full = language + "_";
        for (char c : name.substr(separator + 1)) {
            full += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (const uint32_t id = FindLocaleId(full)) return id;
    }
    return FindLocaleId(language);
}

int32_t LanguageOfLocaleId(uint32_t localeId) {
    // Rows are checked in table order and the first row holding the id wins. Id 0, from an unknown
    // locale, matches no row and gives English.
    for (const TLanguageRow& row : LanguageRows) {
        for (uint32_t id : row.Ids) {
            if (id == localeId) return row.Language;
        }
    }
    return LanguageEnglish;
}

int32_t LocaleLanguage() {
    std::string name;
    // Takes the first non-empty variable in the usual POSIX order. With none set, "C" is used,
    // which maps to 1033 and so to English.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = EnvironmentValue(variable);
        if (!name.empty()) break;
    }
    return LanguageOfLocaleId(LocaleIdOf(name.empty() ? std::string_view("C") : name));
}

std::string SettingsPath(const TAppState& state) {
    return state.ExeFolder + state.ProductRow.SettingsFile;
}

TOpResult ReadSettings(TAppState& state) {
    // The defaults are assigned before any early return, so a missing folder or an unreadable file
    // still leaves the state fully set.
    state.LanguageIndex = LanguageNotChosen;
    state.OutputPath = HomeFolder();
    state.CustomOutput = 0;
    state.KeepEmptyEntries = 0;
    state.IncrementalUpdate = 0;
    state.InPlace = 0;
    if (state.ExeFolder.empty()) return NoConfigFolder();

    const TFileRead file = ReadConfigFile(SettingsPath(state));
    if (file.Result == TFileRead::Missing) return {};
    if (file.Result != TFileRead::Ok) return TOpResult::Fail(file.Error);

    const TIniFile ini = TIniFile::Parse(file.Bytes);
    // Y is stored as read, even when it is out of range; ChooseStartLanguage clamps it later.
    state.LanguageIndex = ini.ReadInteger(SettingsSection, "Y", LanguageNotChosen);
    std::string path = ini.ReadString(SettingsSection, "P", state.OutputPath);
    // The saved folder replaces the home-folder default only when it is absolute and still exists
    // as a directory.
    if (path.starts_with('/') && IsDirectory(path)) state.OutputPath = std::move(path);
    state.CustomOutput = ini.ReadInteger(SettingsSection, "C", 0);
    // Anything but 1 is the old behaviour: an empty box clears its entry.
    state.KeepEmptyEntries = ini.ReadInteger(SettingsSection, "K", 0) == 1 ? 1 : 0;
    state.IncrementalUpdate = ini.ReadInteger(SettingsSection, "I", 0) == 1 ? 1 : 0;
    state.InPlace = ini.ReadInteger(SettingsSection, "N", 0) == 1 ? 1 : 0;
    return {};
}

TOpResult SaveSettings(const TAppState& state) {
    if (state.ExeFolder.empty()) return NoConfigFolder();
    // Checked before touching the disk, so a refused value leaves both the folder and the file
    // untouched.
    if (!IsStorableIniValue(state.OutputPath)) {
        return TOpResult::Fail(
            "The output folder's name holds a line break, which the settings file cannot "
            "store. The settings were not saved.");
    }
    const std::string path = SettingsPath(state);
    // The existing text is read so that WriteIniValues can keep lines other than these six keys. A
    // missing file is not refused; only unreadable or oversized ones are.
    TFileRead file = ReadConfigFile(path);
    if (file.Result == TFileRead::Unreadable || file.Result == TFileRead::TooLarge) {
        // Writing now would throw away whatever the unreadable file holds.
        return TOpResult::Fail(file.Error + " The settings were not saved.");
    }
    // The folder is created only after every refusal has been ruled out.
    if (TOpResult folder = MakeFolders(state.ExeFolder); !folder.Ok) return folder;

    const std::string text = WriteIniValues(file.Bytes, SettingsSection,
                                            {{"Y", std::to_string(state.LanguageIndex)},
                                             {"P", state.OutputPath},
                                             {"C", std::to_string(state.CustomOutput)},
                                             {"K", std::to_string(state.KeepEmptyEntries)},
                                             {"I", std::to_string(state.IncrementalUpdate)},
                                             {"N", std::to_string(state.InPlace)}});
    return WriteFileAtomically(path, text);
}

std::string LanguageFolderPath(const TAppState& state) {
    if (state.ExeFolder.empty()) return {};
    return state.ExeFolder + state.LanguageFolder;
}

std::string LanguageFilePath(const TAppState& state, std::string_view fileName) {
    // An empty result here becomes a named failure in ExtractLanguageFiles rather than a write to
    // a bad path.
    if (state.ExeFolder.empty() || !IsPlainFileName(fileName)) return {};
    return LanguageFolderPath(state) + std::string(fileName);
}

TOpResult ExtractLanguageFiles(const TAppState& state) {
    if (state.ExeFolder.empty()) return NoConfigFolder();
    // A folder that cannot be made shows up as the files' write error below.
    (void)MakeFolders(LanguageFolderPath(state));
    TOpResult result;
    for (std::size_t i = 0; i < state.LanguageFileNames.size(); ++i) {
        // Resources are numbered from 1 in the order of LanguageFileNames: zh-cn.dyy comes from A1
        // and en-us.dyy from A2.
        const std::string resource = "A" + std::to_string(i + 1);
        const std::string path = LanguageFilePath(state, state.LanguageFileNames[i]);
        TOpResult written = path.empty() ? TOpResult::Fail("\"" + state.LanguageFileNames[i] +
                                                           "\" is not a valid language file name.")
                                         : WriteFileAtomically(path, LanguageResource(resource));
        // Every file is still attempted after a failure, but only the first error is kept for the
        // caller.
        if (!written.Ok && result.Ok) result = std::move(written);
    }
    return result;
}

void ChooseStartLanguage(TAppState& state) {
    // An unchosen language takes the locale's; then anything but 0 becomes 1. For example, Y=3
    // gives English.
    if (state.LanguageIndex == LanguageNotChosen) state.LanguageIndex = LocaleLanguage();
    state.LanguageIndex = LanguageSlot(state.LanguageIndex);
}

TLanguageFolderStart PrepareLanguageFolder(const TAppState& state) {
    // An existing folder is left alone, so edited language files survive a restart. Both paths
    // return ShowLanguageMenu true.
    if (IsDirectory(LanguageFolderPath(state))) return {};
    return {true, ExtractLanguageFiles(state)};
}

}  // namespace infobatch
