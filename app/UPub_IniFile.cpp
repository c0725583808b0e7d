/*
 * Reads and edits INI text without building a tree. TIniFile keeps the text, and each query scans
 * it again through ForEachLine and Classify; WriteIniValues splices values into the original
 * bytes, so comments, order and line ends elsewhere stay as they were. Section and key names
 * compare without ASCII case. ReadConfigFile reads through one descriptor with a size cap, and
 * WriteFileAtomically writes a temporary file, flushes it, puts it in place through
 * TReplacementFile and then flushes the folder.
 */
#include "UPub_IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "UPub_FileDescriptor.h"
#include "UPub_FileOperations.h"

namespace infobatch {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters fold; bytes of other names must match exactly.
char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Both ends must hold the same quote, and a lone quote is not enclosed: "'a\"" keeps its quotes.
bool HasEnclosingQuotes(std::string_view s) {
    return s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front();
}

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

struct TLineInfo {
    enum Kind : uint8_t { Other, SectionHeader, Entry };
    Kind Type = Other;
    std::string_view Name;
    std::string_view Value;
};

// Quotes are removed after trimming, so blanks inside them stay: `key = "  v  "` gives the value "
// v  ". "[Main" without its "]" still counts as the header "Main". A line starting with "=" or
// lacking "=" is Other, and only ";" begins a comment.
TLineInfo Classify(std::string_view content) {
    const std::string_view t = TrimBlanks(content);
    if (t.empty() || t.front() == ';') return {};
    if (t.front() == '[') {
        const std::size_t close = t.find(']', 1);
        const std::string_view name =
            close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
        return {TLineInfo::SectionHeader, TrimBlanks(name), {}};
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string_view key = TrimBlanks(t.substr(0, eq));
    if (key.empty()) return {};
    std::string_view value = TrimBlanks(t.substr(eq + 1));
    if (HasEnclosingQuotes(value)) value = value.substr(1, value.size() - 2);
    return {TLineInfo::Entry, key, value};
}

// One line of a text by offsets: content [Begin, ContentEnd), line end [ContentEnd, End).
struct TLine {
    std::size_t Begin = 0;
    std::size_t ContentEnd = 0;
    std::size_t End = 0;
    TLineInfo Info;
};

// Calls `visit` with each line of `text` in order until it returns false. Lines are not
// collected, so a large file costs no memory beyond its text.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // CR, LF and NUL each end a line, and CR LF counts as one end, so "a\rb" is two lines. The
        // explicit length 3 keeps the NUL in the set.
        std::size_t contentEnd = text.find_first_of(std::string_view("\r\n\0", 3), begin);
        std::size_t end;
        if (contentEnd == std::string_view::npos) {
            contentEnd = end = text.size();
        } else {
            end = contentEnd + 1;
            if (text[contentEnd] == '\r' && end < text.size() && text[end] == '\n') ++end;
        }
        std::string_view content = text.substr(begin, contentEnd - begin);
        // The BOM is removed only for classification; offsets still count it, so a rewrite copies
        // it back unchanged.
        if (begin == 0 && content.starts_with(Utf8Bom)) content.remove_prefix(Utf8Bom.size());
        if (!visit(TLine{begin, contentEnd, end, Classify(content)})) return;
        begin = end;
    }
}

std::string ErrorText(std::string_view what, const std::string& path, int err) {
    std::string text(what);
    text += " \"";
    text += path;
    text += "\": ";
    text += std::generic_category().message(err);
    text += '.';
    return text;
}

// "cfg.ini" gives ".", "/x" gives "/" and "/a/b/c" gives "/a/b".
std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

TIniFile TIniFile::Parse(std::string_view text) {
    TIniFile ini;
    ini.text_.assign(text);
    return ini;
}

bool TIniFile::HasSection(std::string_view section) const {
    bool found = false;
    ForEachLine(text_, [&](const TLine& line) {
        found = line.Info.Type == TLineInfo::SectionHeader && SameName(line.Info.Name, section);
        return !found;
    });
    return found;
}

// Only the first section of the name is searched, and its first matching key wins. Entries before
// any header are never found. The value comes back without its enclosing quotes.
std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    std::optional<std::string> value;
    bool inSection = false;
    ForEachLine(text_, [&](const TLine& line) {
        if (line.Info.Type == TLineInfo::SectionHeader) {
            if (inSection) return false;  // only the first section of the name counts
            inSection = SameName(line.Info.Name, section);
        } else if (inSection && line.Info.Type == TLineInfo::Entry &&
                   SameName(line.Info.Name, key)) {
            value.emplace(line.Info.Value);
            return false;
        }
        return true;
    });
    return value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::optional<std::string> value = Find(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

// "+42" gives 42; "+-4", "12abc", "0x10" and a value beyond int32_t, which from_chars reports as
// out of range, all give the default.
int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
    const std::optional<std::string> value = Find(section, key);
    if (!value || value->empty()) return defaultValue;
    std::string_view digits = *value;
    // from_chars takes a "-" but not a "+"; a sign after a "+" is not a number.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-') return defaultValue;
    }
    const char* first = digits.data();
    const char* last = first + digits.size();
    int32_t result = 0;
    const auto [end, ec] = std::from_chars(first, last, result);
    if (ec != std::errc() || end != last) return defaultValue;
    return result;
}

// Such a byte would end the line on the next read, since ForEachLine splits at CR, LF and NUL.
bool IsStorableIniValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Quotes are added only where Classify would change the value: " a" is stored as "\" a\"" and
// "\"x\"" as "\"\"x\"\"", and each reads back as given. An empty value stays empty.
std::string EncodeIniValue(std::string_view value) {
    const bool needsQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                                HasEnclosingQuotes(value));
    if (!needsQuotes) return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    out += value;
    out += '"';
    return out;
}

std::string WriteIniValues(std::string_view text, std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
    // New lines copy the text's style: CR LF when its first line ends so, LF otherwise.
    const std::size_t firstLf = text.find('\n');
    const std::string_view eol =
        (firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r') ? "\r\n"
                                                                                        : "\n";
    auto appendEntry = [&](std::string& out, const std::pair<std::string, std::string>& kv) {
        out += kv.first;
        out += '=';
        out += EncodeIniValue(kv.second);
    };

    // The line each value replaces, and the last line of the section (its header when the
    // section has no entries), where missing values go.
    std::vector<std::optional<TLine>> targets(values.size());
    std::optional<TLine> last;
    // The scan stops at the first header after the section, so only the first section of the name
    // is edited, as Find reads. last moves only on entries, so added values go after the last
    // entry, before trailing comments or blank lines.
    ForEachLine(text, [&](const TLine& line) {
        if (line.Info.Type == TLineInfo::SectionHeader) {
            if (last) return false;
            if (SameName(line.Info.Name, section)) last = line;
        } else if (last && line.Info.Type == TLineInfo::Entry) {
            last = line;
            // When the file repeats a key, only its first line is replaced; when `values` repeats
            // one, the second value is added as a new line.
            for (std::size_t k = 0; k < values.size(); ++k) {
                if (!targets[k] && SameName(line.Info.Name, values[k].first)) {
                    targets[k] = line;
                    break;  // one line is replaced by one value only
                }
            }
        }
        return true;
    });

    std::string out;
    out.reserve(text.size() + 64 * values.size() + section.size() + 4);
    // A missing section is added at the end with every value; a text ending without CR, LF or NUL
    // first gets a line end.
    if (!last) {
        out.assign(text);
        if (!out.empty() && out.back() != '\n' && out.back() != '\r' && out.back() != '\0') {
            out += eol;
        }
        out += '[';
        out += section;
        out += ']';
        out += eol;
        for (const auto& kv : values) {
            appendEntry(out, kv);
            out += eol;
        }
        return out;
    }

    // Replacements in text order; the added values follow the section's last line.
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (targets[k]) order.push_back(k);
    }
    // Sorting by offset keeps each copy moving forward through the text.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return targets[a]->Begin < targets[b]->Begin; });
    std::size_t copied = 0;
    for (std::size_t k : order) {
        out.append(text, copied, targets[k]->Begin - copied);
        appendEntry(out, values[k]);
        // Copying resumes at ContentEnd, so the replaced line keeps its old line end.
        copied = targets[k]->ContentEnd;
    }
    out.append(text, copied, last->End - copied);
    copied = last->End;
    // "[A]\nx=1" with y=2 added: the last line has no end, so a line end goes first, giving
    // "[A]\nx=1\ny=2\n".
    bool lineOpen = last->ContentEnd == last->End;  // the file's last line, without an end
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (targets[k]) continue;
        if (lineOpen) out += eol;
        appendEntry(out, values[k]);
        out += eol;
        lineOpen = false;
    }
    // Everything after the section's last line is copied unchanged.
    out.append(text, copied);
    return out;
}

// The buffer starts one byte larger than the stated size, so filling it shows the file grew.
// Growth doubles but stops at maxSize+1 bytes; holding that much and still full means more than
// maxSize bytes. With maxSize 100 and a 100-byte file, the buffer holds 101 and a grown file is
// refused.
TFileRead ReadConfigFile(const std::string& path, std::size_t maxSize) {
    TFileRead result;
    // O_NONBLOCK: opening a FIFO planted at the path must not wait for a writer.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        const int err = errno;
        // A missing file or folder is told apart from other failures and carries no error text.
        if (err == ENOENT || err == ENOTDIR) {
            result.Result = TFileRead::Missing;
        } else {
            result.Result = TFileRead::Unreadable;
            result.Error = ErrorText("Cannot open the file", path, err);
        }
        return result;
    }
    struct stat st {};
    // Directories, devices and FIFOs are refused before reading.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.Result = TFileRead::Unreadable;
        result.Error = "\"" + path + "\" is not a regular file.";
        return result;
    }
    if (static_cast<uint64_t>(st.st_size) > maxSize) {
        result.Result = TFileRead::TooLarge;
        result.Error = "The file \"" + path + "\" is too large to be a configuration file.";
        return result;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (bytes.size() > maxSize) {  // grew while being read
                result.Result = TFileRead::TooLarge;
                result.Error = "The file \"" + path + "\" is too large to be a configuration file.";
                return result;
            }
            bytes.resize(std::min(maxSize + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.Result = TFileRead::Unreadable;
            result.Error = ErrorText("Cannot read the file", path, errno);
            return result;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    result.Result = TFileRead::Ok;
    result.Bytes = std::move(bytes);
    return result;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Trailing slashes go but "/" stays. Each prefix is created with mode 0700: "a/b/c" tries "a",
// "a/b", "a/b/c". Failing mkdir calls decide nothing alone; the final check does, and a path taken
// by a file reports EEXIST when no other error was seen.
TOpResult MakeFolders(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty()) return TOpResult::Fail("No folder name was given.");
    if (IsDirectory(path)) return {};
    int lastError = 0;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) lastError = errno;
        if (slash == std::string::npos) break;
    }
    if (IsDirectory(path)) return {};
    return TOpResult::Fail(
        ErrorText("Cannot create the folder", path, lastError ? lastError : EEXIST));
}

// A link is resolved so its target is replaced and the link kept; an unresolvable link leaves
// `path` as the target. An existing file's permission bits carry over, otherwise 0644, set by
// fchmod. The fsync comes before the file takes the name, and SyncFolder afterwards makes the
// change of name durable.
TOpResult WriteFileAtomically(const std::string& path, std::string_view bytes) {
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (resolved) target = resolved.get();
    }
    mode_t mode = 0644;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return TOpResult::Fail("\"" + target + "\" exists and is not a regular file.");
        }
        mode = st.st_mode & 07777;
    }

    const std::string folder = ParentFolder(target);
    // Both calls take the folder with a trailing slash; "/" already has one.
    RemoveStaleTemporaryFiles(folder.back() == '/' ? folder : folder + "/");
    TReplacementFile file;
    if (const int err = file.Create(folder.back() == '/' ? folder : folder + "/"); err != 0)
        return TOpResult::Fail(ErrorText("Cannot write in the folder", folder, err));
    if (const int err = WriteAll(file.Fd(), bytes); err != 0)
        return TOpResult::Fail(ErrorText("Cannot write the file", target, err));
    if (::fchmod(file.Fd(), mode) != 0)
        return TOpResult::Fail(ErrorText("Cannot set the permissions of", target, errno));
    if (::fsync(file.Fd()) != 0)
        return TOpResult::Fail(ErrorText("Cannot write the file", target, errno));
    if (const int err = file.Replace(target); err != 0)
        return TOpResult::Fail(ErrorText("Cannot replace the file", target,
                                         err == TReplacementFile::ReplacedByOther ? EEXIST : err));
    SyncFolder(folder);
    return {};
}

}  // namespace infobatch
