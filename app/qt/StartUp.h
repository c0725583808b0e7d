#pragma once

// What the window's program does before any window exists: its command line, and the one line
// it prints where no display can be had (instead of Qt's abort).

#include <cstdint>
#include <string>
#include <vector>

#include "UPub_Declare.h"

namespace infobatch::qt {

struct TCommandLine {
    // Absolute paths as bytes, in the order given.
    std::vector<std::string> Paths;
    bool Help = false;
    bool Version = false;
    std::string Error;  // an option the program does not know
};
// Everything but "--help", "--version" and, before "--", other options is a file; relative
// names are made absolute with `currentFolder`.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                              const std::string& currentFolder);

std::string UsageText();

// Whether Qt can be expected to show a window: a platform that needs no display (offscreen,
// vnc, ...) or DISPLAY or WAYLAND_DISPLAY set.
bool DisplayExpected();
// "No display ..." with why (`reason`, or that DISPLAY and WAYLAND_DISPLAY are unset when it is
// empty), and the command-line tool's command that does the same work with `paths`.
// In the language of the settings or the locale, as the window would speak.
std::string NoDisplayLine(const std::vector<std::string>& paths, const std::string& reason = {},
                          int32_t language = LanguageEnglish);
// The reason when the display `display` names cannot be opened.
std::string DisplayNotOpened(const std::string& display, int32_t language);

}  // namespace infobatch::qt
