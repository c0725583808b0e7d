/*
 * Works out what the program was asked to do before Qt makes a window. It also composes the one
 * line printed when there is no display. ParseCommandLine splits the arguments into flags and
 * absolute paths, and DisplayExpected reads the platform and display variables. NoDisplayLine
 * builds a ready-to-paste infobatch-cli command from the paths, in Chinese or in English.
 */
#include "StartUp.h"

#include <cstdlib>
#include <string_view>

namespace infobatch::qt {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, the same as one set to nothing.
    return value != nullptr ? std::string(value) : std::string();
}

// Quoted for a POSIX shell, bytes as they are.
std::string ShellQuoted(std::string_view text) {
    // Each single quote becomes '\'' , which closes the quote, adds an escaped quote and reopens.
    // For example, it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                              const std::string& currentFolder) {
    TCommandLine line;
    bool options = true;
    for (const std::string& argument : arguments) {
        // After the first "--" every argument is a path, even one that starts with '-'.
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (options && (argument == "--help" || argument == "-h")) {
            line.Help = true;
            continue;
        }
        if (options && argument == "--version") {
            line.Version = true;
            continue;
        }
        // A lone "-" is taken as a file name. Only the first unknown option is kept in Error, but
        // parsing goes on.
        if (options && argument.size() > 1 && argument.front() == '-') {
            if (line.Error.empty()) line.Error = "unknown option " + argument;
            continue;
        }
        // Empty arguments name nothing and are dropped.
        if (argument.empty()) continue;
        // With no current folder a relative name is kept as given. For example, "a.pdf" in
        // "/home/u" becomes "/home/u/a.pdf", and in "/" it becomes "/a.pdf".
        if (argument.front() == '/' || currentFolder.empty()) {
            line.Paths.push_back(argument);
        } else {
            line.Paths.push_back(currentFolder + (currentFolder.back() == '/' ? "" : "/") +
                                 argument);
        }
    }
    return line;
}

std::string UsageText() {
    return "Usage: infobatch [FILE.pdf | FOLDER]...\n"
           "Opens the window with the given PDF files, and those in the given folders and their "
           "subfolders, in its list. When a window is open already, they go to its list "
           "instead.\n"
           "The same work without a window: infobatch-cli --help\n";
}

bool DisplayExpected() {
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // Platforms other than these two draw without a display server.
    if (!platform.empty() && !platform.starts_with("xcb") && !platform.starts_with("wayland"))
        return true;
    // An unset or empty QT_QPA_PLATFORM, or an xcb or wayland one, needs one of these variables.
    return !Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty();
}

std::string DisplayNotOpened(const std::string& display, int32_t language) {
    if (language == LanguageChinese) return "无法打开显示器 " + display;
    return "the display " + display + " cannot be opened";
}

std::string NoDisplayLine(const std::vector<std::string>& paths, const std::string& reason,
                          int32_t language) {
    std::string files;
    // Every path is quoted, so the printed command can be pasted into a shell whatever the names
    // hold.
    for (const std::string& path : paths)
        files += " " + ShellQuoted(path);
    if (language == LanguageChinese) {
        // Without paths a placeholder stands where the files go.
        if (files.empty()) files = " 文件.pdf...";
        return "infobatch: 没有可显示窗口的显示器（" +
               (reason.empty() ? std::string("未设置 DISPLAY 和 WAYLAND_DISPLAY") : reason) +
               "）；在终端中完成同样的工作：infobatch-cli -a '作者' -t '标题' -s '主题' -k "
               "'关键字'" +
               files + "   （infobatch-cli --show 列出文件现有的信息）";
    }
    if (files.empty()) files = " FILE.pdf...";
    return "infobatch: no display to show the window on (" +
           (reason.empty() ? std::string("DISPLAY and WAYLAND_DISPLAY are not set") : reason) +
           "); the same work from a terminal: infobatch-cli -a 'Author' -t 'Title' -s "
           "'Subject' -k 'Keywords'" +
           files + "   (infobatch-cli --show lists what the files hold now)";
}

}  // namespace infobatch::qt
