#pragma once

// Profile (INI) files: reading by the usual rules, updating one section without disturbing
// the rest of the file, and the small file operations the settings and language files need.
//
// Reading rules: a line "[name]" opens a section; "key=value" lines belong to the section
// above them; section and key names match regardless of ASCII letter case; blanks (space,
// tab) around names and values are removed, and a value wrapped in one pair of matching
// quotes loses them; the first section of a name and its first key of a name win; lines
// starting with ";" and lines without "=" are ignored. CR, LF, CR LF and NUL end lines, and
// a UTF-8 byte-order mark at the start is skipped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace infobatch {

// Outcome of an operation on a configuration file; Error is a sentence for the user.
struct TOpResult {
    bool Ok = true;
    std::string Error;

    static TOpResult Fail(std::string error) { return {false, std::move(error)}; }
};

class TIniFile {
public:
    TIniFile() = default;
    static TIniFile Parse(std::string_view text);

    bool HasSection(std::string_view section) const;
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // A decimal 32-bit integer with an optional sign; anything else gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;

private:
    std::string text_;  // looked up line by line; language files are read a few dozen times
};

// False for a value that no INI line can hold (it contains CR, LF or NUL).
bool IsStorableIniValue(std::string_view value);
// The value as written after "key=": quoted when reading would otherwise change it (blanks
// at either end, or matching quotes around it). The value must be storable.
std::string EncodeIniValue(std::string_view value);

// `text` with each of `values` set as a key of `section`: an existing key line (the first of
// its name in the first section of that name) is replaced, missing keys are added after the
// section's last entry in the given order, a missing section is appended. Every other line
// is kept byte for byte; new lines take the file's line end (CR LF when its first line
// break is one, else LF). Values must be storable.
std::string WriteIniValues(std::string_view text, std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& values);

// Configuration files are small; anything bigger than this is not read.
inline constexpr std::size_t MaxConfigFileSize = 1 << 20;

struct TFileRead {
    enum Status : uint8_t { Ok, Missing, Unreadable, TooLarge };
    Status Result = Missing;
    std::string Bytes;
    std::string Error;  // for Unreadable and TooLarge
};

// Reads a regular file of at most `maxSize` bytes. Never blocks on a FIFO or device.
TFileRead ReadConfigFile(const std::string& path, std::size_t maxSize = MaxConfigFileSize);

// True when `path` names a regular file (following links).
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);

// Creates `folder` and any missing parents with mode 0700.
TOpResult MakeFolders(const std::string& folder);

// Replaces the file at `path` by `bytes` through a temporary file in the same folder that is
// flushed and renamed over it, so a crash leaves the old file or the new one, never a part.
// An existing file keeps its permission bits; a link is followed and its target replaced.
TOpResult WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace infobatch
