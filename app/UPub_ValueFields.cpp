/*
 * Parses a value once into literal and field parts, then expands them per file. Parse scans for
 * braces, folds doubled braces into literals, and rejects lone, unclosed, empty or overlong fields
 * with a message quoting the spot; field names go to Resolve. Expand walks the parts, calling the
 * context's Current callback at most once per key. The name helpers turn bytes that are not UTF-8
 * into U+FFFD for values, while messages show such bytes escaped through DisplayPath.
 */
#include "UPub_ValueFields.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

#include "UPub_TextForms.h"

namespace infobatch {

namespace {

using EField = TValueTemplate::EField;

// Longer than any field; stops a stray brace from quoting a whole paragraph back.
constexpr std::size_t MaxFieldName = 32;

// Expand caches current values by index into this array.
constexpr std::array<std::string_view, 6> CurrentKeys = {"Title",    "Author",  "Subject",
                                                         "Keywords", "Creator", "Producer"};

// Shown in error messages only; it is kept in step with Simple and CurrentKeys by hand.
constexpr std::string_view KnownFields =
    "{name}, {folder}, {n}, {n:03}, {pages}, {date}, {Title}, {Author}, {Subject}, {Keywords}, "
    "{Creator}, {Producer}";

constexpr std::string_view BraceHint = "write {{ and }} for braces";

// ASCII only: bytes outside A to Z must match exactly, so non-ASCII letters are not folded.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Bytes as UTF-8 text: each byte that is not part of a valid sequence becomes U+FFFD.
std::string LossyUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            // These three bytes are U+FFFD in UTF-8; each bad byte gets one, e.g. "caf\xE9" gives
            // "caf" and U+FFFD.
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(1);
            continue;
        }
        out.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return out;
}

// The value quoted for a message: all of it when short, else the stretch around `at`, cut on
// character boundaries.
std::string Quoted(std::string_view value, std::size_t at) {
    constexpr std::size_t Before = 24, Window = 64;
    std::size_t begin = 0, end = value.size();
    // Values up to 64 bytes are quoted whole; for a 200-byte value with `at` 100, bytes 76 to 140
    // are shown, with "..." on both sides.
    if (value.size() > Window) {
        begin = at > Before ? at - Before : 0;
        end = std::min(value.size(), begin + Window);
        const auto continuation = [&](std::size_t i) {
            return i < value.size() && (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
        };
        // At most three steps back: further is not UTF-8 anyway, and shown as bytes.
        for (int step = 0; step < 3 && begin > 0 && continuation(begin); ++step)
            --begin;
        // The byte at `end` is the first one left out; a continuation byte there would split a
        // character, so the cut moves back.
        for (int step = 0; step < 3 && end > begin && continuation(end); ++step)
            --end;
    }
    std::string out = "\"";
    if (begin > 0) out += "...";
    out += DisplayPath(value.substr(begin, end - begin));
    if (end < value.size()) out += "...";
    return out + "\"";
}

// e.g. 7 at width 3 gives "007", width 0 pads nothing, and 1234 at width 3 stays "1234".
std::string Decimal(std::size_t number, int width) {
    std::string digits = std::to_string(number);
    if (digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

struct TResolved {
    EField Field;
    std::string Key;
    int Width = 0;
};

// What the text between braces names, or an error about it.
std::optional<TResolved> Resolve(std::string_view name, std::string& error) {
    // Exact names are tried first, then the "n:" format, then a case-insensitive match that only
    // improves the error.
    static constexpr std::pair<std::string_view, EField> Simple[] = {
        {"name", EField::Name},   {"folder", EField::Folder}, {"n", EField::Position},
        {"pages", EField::Pages}, {"date", EField::Date},
    };
    for (const auto& [text, field] : Simple)
        if (name == text) return TResolved{field, {}, 0};
    for (std::string_view key : CurrentKeys)
        if (name == key) return TResolved{EField::Current, std::string(key), 0};

    const std::string shown = "{" + DisplayPath(name) + "}";
    if (name.starts_with("n:")) {
        const std::string_view format = name.substr(2);
        // Only "0" and one digit from 1 to 9 pass: "n:03" gives width 3, while "n:3", "n:00" and
        // "n:010" are refused.
        if (format.size() == 2 && format[0] == '0' && format[1] >= '1' && format[1] <= '9')
            return TResolved{EField::Position, {}, format[1] - '0'};
        error = shown + " is not a number format: write {n:0W} with a width W from 1 to 9, " +
                "as {n:03} for 001";
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    for (const auto& [text, field] : Simple)
        names.push_back(text);
    names.insert(names.end(), CurrentKeys.begin(), CurrentKeys.end());
    for (std::string_view known : names)
        if (EqualsIgnoringCase(name, known)) {
            error = "unknown field " + shown + " (field names are case-sensitive: {" +
                    std::string(known) + "})";
            return std::nullopt;
        }
    error = "unknown field " + shown + " (known: " + std::string(KnownFields) + "; " +
            std::string(BraceHint) + ")";
    return std::nullopt;
}

}  // namespace

std::optional<TValueTemplate> TValueTemplate::Parse(std::string_view value, std::string& error) {
    TValueTemplate result;
    std::string literal;
    // Only a non-empty literal becomes a part, so adjacent fields have no empty parts between
    // them.
    const auto flush = [&] {
        if (literal.empty()) return;
        result.parts_.push_back(TPart{std::move(literal), std::nullopt, 0});
        literal.clear();
    };
    std::size_t i = 0;
    while (i < value.size()) {
        const std::size_t brace = value.find_first_of("{}", i);
        if (brace == std::string_view::npos) {
            literal.append(value.substr(i));
            break;
        }
        literal.append(value.substr(i, brace - i));
        // "{{n}}" becomes the literal text "{n}", not a field.
        const bool doubled = brace + 1 < value.size() && value[brace + 1] == value[brace];
        if (doubled) {
            literal.push_back(value[brace]);
            i = brace + 2;
            continue;
        }
        if (value[brace] == '}') {
            error = "lone } in " + Quoted(value, brace) + " (" + std::string(BraceHint) + ")";
            return std::nullopt;
        }
        // A "{" before the closing brace means this one was left open ("{name {n}").
        const std::size_t close = value.find_first_of("{}", brace + 1);
        // The next brace of either kind decides: in "{name {n}" the first brace is unclosed.
        if (close == std::string_view::npos || value[close] == '{') {
            error = "unclosed { in " + Quoted(value, brace);
            return std::nullopt;
        }
        const std::string_view name = value.substr(brace + 1, close - brace - 1);
        if (name.empty()) {
            error =
                "empty field {} in " + Quoted(value, brace) + " (" + std::string(BraceHint) + ")";
            return std::nullopt;
        }
        // Checked before Resolve, so no message quotes a long stray span as a field name.
        if (name.size() > MaxFieldName) {
            error = "field name too long in " + Quoted(value, brace) + " (" +
                    std::string(BraceHint) + ")";
            return std::nullopt;
        }
        // Resolve writes the error itself.
        std::optional<TResolved> resolved = Resolve(name, error);
        if (!resolved) return std::nullopt;
        flush();
        result.parts_.push_back(TPart{std::move(resolved->Key), resolved->Field, resolved->Width});
        i = close + 1;
    }
    flush();
    // Cleared on success, so a caller can reuse one error string across values.
    error.clear();
    return result;
}

bool TValueTemplate::HasFields() const {
    for (const TPart& part : parts_)
        if (part.Field) return true;
    return false;
}

TFieldNeeds TValueTemplate::Needs() const {
    TFieldNeeds needs;
    for (const TPart& part : parts_) {
        if (part.Field == EField::Pages) needs.Pages = true;
        if (part.Field == EField::Current) needs.CurrentValues = true;
    }
    return needs;
}

std::string TValueTemplate::Expand(const TFieldContext& context) const {
    // Each entry is asked for once, however often the value names it.
    std::array<std::optional<std::string>, CurrentKeys.size()> current;
    const auto currentValue = [&](std::string_view key) -> const std::string& {
        // Part keys come from Resolve and are all in CurrentKeys; the loop stops at the last index
        // in any case.
        std::size_t k = 0;
        while (k + 1 < CurrentKeys.size() && CurrentKeys[k] != key)
            ++k;
        // Without a callback, an empty string is cached.
        if (!current[k]) current[k] = context.Current ? context.Current(key) : std::string();
        return *current[k];
    };
    std::string today;
    std::string out;
    for (const TPart& part : parts_) {
        if (!part.Field) {
            out += part.Text;
            continue;
        }
        switch (*part.Field) {
            case EField::Name:
                out += FieldFileName(context.Path);
                break;
            case EField::Folder:
                out += FieldFolderName(context.Path);
                break;
            case EField::Position:
                out += Decimal(context.Position, part.Width);
                break;
            case EField::Pages:
                // Pages is used as set; a caller whose template does not need it may leave the
                // default 0.
                out += std::to_string(context.Pages);
                break;
            case EField::Date:
                // When TodayIso returns an empty string, the clock is asked again at the next
                // {date} of the same value.
                if (today.empty()) today = context.Today.empty() ? TodayIso() : context.Today;
                out += today;
                break;
            case EField::Current:
                out += currentValue(part.Text);
                break;
        }
    }
    return out;
}

std::string TodayIso() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // 16 bytes hold "YYYY-MM-DD" and its terminator; any failure of localtime_r or strftime gives
    // an empty string.
    char text[16] = {};
    if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0)
        return {};
    return text;
}

bool HasFieldSyntax(std::string_view value) {
    return value.find_first_of("{}") != std::string_view::npos;
}

std::string FieldFileName(std::string_view path) {
    // With no slash, npos + 1 wraps to 0, so the whole path is the name; "Report.PDF" gives
    // "Report".
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    constexpr std::string_view Extension = ".pdf";
    // A name that is only ".pdf" keeps it: nothing would be left to name the file.
    if (name.size() > Extension.size() &&
        EqualsIgnoringCase(name.substr(name.size() - Extension.size()), Extension))
        name.remove_suffix(Extension.size());
    return LossyUtf8(name);
}

std::string FieldFolderName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    // e.g. "a.pdf" has no folder in the path and gives ".".
    if (slash == std::string_view::npos) return ".";
    std::string_view folder = path.substr(0, slash);
    // Trailing slashes are trimmed: "/home//a.pdf" gives "home", and "/a.pdf" leaves nothing, so
    // it gives "/".
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder.empty()) return "/";
    return LossyUtf8(folder.substr(folder.find_last_of('/') + 1));
}

}  // namespace infobatch
