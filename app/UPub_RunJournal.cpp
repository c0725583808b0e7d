/*
 * Records each run's file changes as a journal of JSON lines, and reads them back. A writer object
 * creates one file per run in a per-user state folder. It writes a header line naming the run,
 * then one line per changed file, all under a mutex and an exclusive flock that keeps pruning by
 * other runs away. Finish syncs the file, or deletes it when no line was added. Reading goes the
 * other way: the folder is listed and sorted newest first, a run file is read within a size bound,
 * a strict, bounded JSON reader parses it, and a schema layer turns the values into runs, files
 * and entries; bytes that are not UTF-8 travel as base64 so every line stays valid JSON.
 */
#include "UPub_RunJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <utility>

#include "UPub_FileOperations.h"
#include "UPub_TextForms.h"

namespace infobatch {

namespace {

// ---------------------------------------------------------------------------------------
// Base64 (standard alphabet, padded): paths and packets are bytes, JSON strings are not.

constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each 3 bytes into a 24-bit value and emits four 6-bit digits, most significant first. For
// example, bytes 0x00 0x00 0x01 give v = 1 and the text "AAAB". The reserve is the exact padded
// length: 4 characters for each started group of 3 bytes.
std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const uint32_t v = (uint32_t{static_cast<unsigned char>(bytes[at])} << 16) |
                           (uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8) |
                           uint32_t{static_cast<unsigned char>(bytes[at + 2])};
        out += Base64Alphabet[(v >> 18) & 63];
        out += Base64Alphabet[(v >> 12) & 63];
        out += Base64Alphabet[(v >> 6) & 63];
        out += Base64Alphabet[v & 63];
    }
    // One or two bytes remain, and the missing low bytes count as zero. One byte gives two digits
    // and "==", two bytes give three digits and "=", so the output length is always a multiple of
    // 4.
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        uint32_t v = uint32_t{static_cast<unsigned char>(bytes[at])} << 16;
        if (rest == 2) v |= uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8;
        out += Base64Alphabet[(v >> 18) & 63];
        out += Base64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? Base64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Only the form the writer makes: padded, no spaces, no stray bits, so one text has one reading.
std::optional<std::string> Base64Decode(std::string_view text) {
    // Only whole groups of four are accepted; empty text decodes to empty bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        int pad = 0;
        // Padding is looked for only in the last group, so an '=' anywhere earlier reaches
        // Base64Digit and fails. 'xx==' means one byte and 'xxx=' two; an '=' in the third place
        // without one in the fourth leaves pad 0 and fails as a digit.
        if (last && text[at + 3] == '=') pad = text[at + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = i >= 4 - pad ? 0 : Base64Digit(text[at + i]);
            if (d < 0) return std::nullopt;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
        // A padded group must not carry bits into the dropped bytes. With one '=' the low byte
        // must be zero, and with two the low 16 bits must be; otherwise two texts could decode to
        // the same bytes.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// JSON writing

void AppendString(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", u);
            out += escape.data();
        } else {
            out += c;
        }
    }
    out += '"';
}

// Text that is UTF-8 is kept readable; anything else goes in as bytes.
void AppendText(std::string& out, std::string_view text) {
    if (IsValidUtf8(text)) return AppendString(out, text);
    out += "{\"base64\":\"" + Base64Encode(text) + "\"}";
}

void AppendOptionalText(std::string& out, const std::optional<std::string>& text) {
    if (text)
        AppendText(out, *text);
    else
        out += "null";
}

void AppendKey(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    AppendString(out, key);
    out += ':';
}

void AppendStamp(std::string& out, const TFileStamp& stamp) {
    // The four numbers are written bare. TSchema::Stamp reads device, inode and size back as
    // unsigned and modifiedNs as signed, since a modification time before the epoch is negative.
    out += "{\"device\":" + std::to_string(stamp.Device) +
           ",\"inode\":" + std::to_string(stamp.Inode) + ",\"size\":" + std::to_string(stamp.Size) +
           ",\"modifiedNs\":" + std::to_string(stamp.ModifiedNs) + "}";
}

// ---------------------------------------------------------------------------------------
// JSON reading: strict, and bounded in depth and in the number of values, so no line can take
// the stack or unbounded memory.

constexpr int MaxDepth = 16;
// The reader counts every value, nested ones included, and stops past this many. This bounds both
// the time and the size of the TJson tree one line can build.
constexpr std::size_t MaxValues = 100000;

// One parsed JSON value. An integer is kept as a sign plus a 64-bit magnitude, so both the full
// unsigned range and the most negative int64 fit. Text holds a String's decoded bytes; Items holds
// an Array's elements or an Object's values in the order read.
struct TJson {
    enum class TKind { Null, Bool, Integer, Number, String, Array, Object };
    TKind Kind = TKind::Null;
    bool Flag = false;       // Bool's value; for Integer: negative
    uint64_t Magnitude = 0;  // Integer's absolute value
    std::string Text;
    std::vector<std::string> Keys;  // Object's keys, one for each of Items
    std::vector<TJson> Items;

    const TJson* Member(std::string_view key) const {
        for (std::size_t i = 0; i < Keys.size(); ++i)
            if (Keys[i] == key) return &Items[i];
        return nullptr;
    }
};

// Recursive-descent reader over a borrowed view, so text_ must outlive the reader. It keeps one
// cursor, stops at the first error, and its message records the byte offset where the error was
// found.
class TJsonReader {
public:
    explicit TJsonReader(std::string_view text) : text_(text) {}

    // The whole text as one value; false with Error() set when it is not exactly that.
    bool Document(TJson& out) {
        // Leading and trailing spaces are allowed, but nothing else may follow the value, so 'true
        // x' fails with "text after the value".
        SkipSpace();
        if (!Value(out, 0)) return false;
        SkipSpace();
        if (at_ != text_.size()) return Fail("text after the value");
        return true;
    }
    const std::string& Error() const { return error_; }

private:
    // Keeps only the first message. A failure deep in a nested value is the one reported, and the
    // callers that return false after it do not overwrite it.
    bool Fail(std::string why) {
        if (error_.empty()) error_ = std::move(why) + " at byte " + std::to_string(at_);
        return false;
    }
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    bool Literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return Fail("unknown word");
        at_ += word.size();
        return true;
    }

    bool Value(TJson& out, int depth) {
        if (++values_ > MaxValues) return Fail("too many values");
        if (at_ >= text_.size()) return Fail("value missing");
        // The first byte chooses the kind. Anything that does not start a container, string or
        // literal goes to Number, which also reports stray characters such as '}' or ','.
        switch (text_[at_]) {
            case '{':
                // depth counts open containers: the top-level object is depth 1, and MaxDepth 16
                // lets 16 nested containers through while the 17th fails.
                return Object(out, depth + 1);
            case '[':
                return Array(out, depth + 1);
            case '"':
                out.Kind = TJson::TKind::String;
                return String(out.Text);
            case 't':
                out.Kind = TJson::TKind::Bool;
                out.Flag = true;
                return Literal("true");
            case 'f':
                out.Kind = TJson::TKind::Bool;
                out.Flag = false;
                return Literal("false");
            case 'n':
                out.Kind = TJson::TKind::Null;
                return Literal("null");
            default:
                return Number(out);
        }
    }

    bool Object(TJson& out, int depth) {
        // Value has already raised depth. The values inside are read at this same depth, and only
        // a further container raises it again.
        if (depth > MaxDepth) return Fail("nested too deeply");
        out.Kind = TJson::TKind::Object;
        ++at_;
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            // A name must follow '{' or ','; a trailing comma, as in {"a":1,}, fails here.
            if (at_ >= text_.size() || text_[at_] != '"') return Fail("name expected");
            std::string key;
            if (!String(key)) return false;
            // Repeated names are refused, so Member's first match is the only match. The lookup is
            // linear in the names seen so far, and MaxValues keeps its cost bounded.
            if (out.Member(key) != nullptr) return Fail("name given twice");
            SkipSpace();
            if (at_ >= text_.size() || text_[at_] != ':') return Fail("':' expected");
            ++at_;
            SkipSpace();
            // The key and the value slot are added together before the value is read, so Keys and
            // Items always have the same length.
            out.Keys.push_back(std::move(key));
            out.Items.emplace_back();
            if (!Value(out.Items.back(), depth)) return false;
            SkipSpace();
            if (at_ >= text_.size()) return Fail("object not closed");
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            if (text_[at_] != ',') return Fail("',' expected");
            ++at_;
        }
    }

    bool Array(TJson& out, int depth) {
        if (depth > MaxDepth) return Fail("nested too deeply");
        out.Kind = TJson::TKind::Array;
        ++at_;
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            // A trailing comma, as in [1,], fails in Value when ']' reaches Number.
            out.Items.emplace_back();
            if (!Value(out.Items.back(), depth)) return false;
            SkipSpace();
            if (at_ >= text_.size()) return Fail("array not closed");
            if (text_[at_] == ']') {
                ++at_;
                return true;
            }
            if (text_[at_] != ',') return Fail("',' expected");
            ++at_;
        }
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool Hex4(uint32_t& unit) {
        if (text_.size() - at_ < 4) return Fail("\\u cut short");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(text_[at_ + i]);
            if (d < 0) return Fail("bad \\u escape");
            unit = (unit << 4) | static_cast<uint32_t>(d);
        }
        at_ += 4;
        return true;
    }
    static void AppendUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Called with at_ on the opening quote. It decodes escapes into out and leaves at_ just past
    // the closing quote.
    bool String(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= text_.size()) return Fail("string not closed");
            const char c = text_[at_];
            const auto u = static_cast<unsigned char>(c);
            if (c == '"') {
                ++at_;
                return true;
            }
            // JSON forbids raw control characters inside strings. 0x7F is allowed raw here, though
            // the writer escapes it.
            if (u < 0x20) return Fail("control character in a string");
            if (u >= 0x80) {
                // A multibyte UTF-8 sequence is copied whole after Utf8SequenceLength measures it;
                // a length of 0 is taken to mean the bytes at at_ do not start a valid sequence.
                const std::size_t n = Utf8SequenceLength(text_.substr(at_));
                if (n == 0) return Fail("not UTF-8");
                out.append(text_.substr(at_, n));
                at_ += n;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return Fail("escape cut short");
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!Hex4(unit)) return false;
                    // A low surrogate may only follow a high one, and that case is handled below;
                    // alone it names no character.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("lone low surrogate");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        uint32_t low = 0;
                        if (text_.substr(at_, 2) != "\\u") return Fail("lone high surrogate");
                        at_ += 2;
                        if (!Hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return Fail("lone high surrogate");
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, unit);
                    break;
                }
                default:
                    return Fail("unknown escape");
            }
        }
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    bool Number(TJson& out) {
        // The value starts as Integer and becomes Number once a fraction or exponent appears. The
        // sign goes to Flag and the digits to Magnitude.
        out.Kind = TJson::TKind::Integer;
        if (text_[at_] == '-') {
            out.Flag = true;
            ++at_;
        }
        if (at_ >= text_.size() || !IsDigit(text_[at_])) return Fail("unexpected character");
        // JSON allows a lone 0 but no digits after a leading 0, so 0 and 0.5 pass while 01 fails.
        if (text_[at_] == '0' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))
            return Fail("leading zero");
        while (at_ < text_.size() && IsDigit(text_[at_])) {
            const auto d = static_cast<uint64_t>(text_[at_] - '0');
            // The check comes before multiplying: Magnitude*10 + d would exceed 2^64-1 exactly
            // when Magnitude > (max - d)/10. With max 18446744073709551615, a Magnitude of
            // 1844674407370955161 takes a final 5 (giving max) but not a 6.
            if (out.Magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10)
                return Fail("number too large");
            out.Magnitude = out.Magnitude * 10 + d;
            ++at_;
        }
        // Fractions and exponents are JSON, though never ours: read, and refused by whoever
        // wants an integer.
        if (at_ < text_.size() && text_[at_] == '.') {
            // Fraction and exponent digits are checked for form but not stored. Magnitude keeps
            // only the integer part, and Kind Number makes TSchema refuse the value.
            out.Kind = TJson::TKind::Number;
            ++at_;
            if (at_ >= text_.size() || !IsDigit(text_[at_])) return Fail("digit expected");
            while (at_ < text_.size() && IsDigit(text_[at_]))
                ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            out.Kind = TJson::TKind::Number;
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (at_ >= text_.size() || !IsDigit(text_[at_])) return Fail("digit expected");
            while (at_ < text_.size() && IsDigit(text_[at_]))
                ++at_;
        }
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t values_ = 0;
    std::string error_;
};

// ---------------------------------------------------------------------------------------
// What the lines must hold. Names we do not know are passed over, so a later version's
// journal stays readable.

class TSchema {
public:
    // Reads named members of a parsed object into typed fields. Each check returns false on
    // failure and records only the first failure as "key: reason", so a chain joined with && stops
    // at, and reports, the first bad field.
    const std::string& Error() const { return error_; }

    // A missing key is a failure for every field, including the ones that may hold null.
    const TJson* Need(const TJson& object, std::string_view key) {
        const TJson* value = object.Member(key);
        if (value == nullptr) Fail(key, "missing");
        return value;
    }
    bool Fail(std::string_view key, std::string_view why) {
        if (error_.empty()) error_ = std::string(key) + ": " + std::string(why);
        return false;
    }

    bool Unsigned(const TJson& object, std::string_view key, uint64_t& out) {
        const TJson* value = Need(object, key);
        if (value == nullptr) return false;
        // Only the Integer kind is accepted. -0 has Flag set but Magnitude 0 and passes as 0,
        // while any other negative value or any fraction fails.
        if (value->Kind != TJson::TKind::Integer || (value->Flag && value->Magnitude != 0))
            return Fail(key, "not a whole number of 0 or more");
        out = value->Magnitude;
        return true;
    }
    bool Signed(const TJson& object, std::string_view key, int64_t& out) {
        const TJson* value = Need(object, key);
        if (value == nullptr) return false;
        constexpr auto Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        // A negative value may reach magnitude 2^63, one more than the positive maximum, so that
        // int64's minimum fits. Negating 2^63 as an int64 would overflow, so that case is set
        // directly.
        if (value->Kind != TJson::TKind::Integer || value->Magnitude > Max + (value->Flag ? 1 : 0))
            return Fail(key, "not a whole number in range");
        if (!value->Flag)
            out = static_cast<int64_t>(value->Magnitude);
        else if (value->Magnitude == Max + 1)
            out = std::numeric_limits<int64_t>::min();
        else
            out = -static_cast<int64_t>(value->Magnitude);
        return true;
    }
    bool Bool(const TJson& object, std::string_view key, bool& out) {
        const TJson* value = Need(object, key);
        if (value == nullptr) return false;
        if (value->Kind != TJson::TKind::Bool) return Fail(key, "not true or false");
        out = value->Flag;
        return true;
    }
    // A string, or {"base64": "..."} for bytes that are not UTF-8.
    bool TextValue(const TJson& value, std::string_view key, std::string& out) {
        // A plain string is taken as it is. Otherwise the value must be an object with exactly one
        // member, named base64, holding a string that decodes strictly.
        if (value.Kind == TJson::TKind::String) {
            out = value.Text;
            return true;
        }
        const TJson* bytes = value.Kind == TJson::TKind::Object && value.Items.size() == 1
                                 ? value.Member("base64")
                                 : nullptr;
        if (bytes == nullptr || bytes->Kind != TJson::TKind::String) return Fail(key, "not a text");
        auto decoded = Base64Decode(bytes->Text);
        if (!decoded) return Fail(key, "bad base64");
        out = std::move(*decoded);
        return true;
    }
    bool Text(const TJson& object, std::string_view key, std::string& out) {
        const TJson* value = Need(object, key);
        return value != nullptr && TextValue(*value, key, out);
    }
    bool OptionalText(const TJson& object, std::string_view key, std::optional<std::string>& out) {
        const TJson* value = Need(object, key);
        if (value == nullptr) return false;
        if (value->Kind == TJson::TKind::Null) {
            out.reset();
            return true;
        }
        out.emplace();
        return TextValue(*value, key, *out);
    }
    bool Stamp(const TJson& object, std::string_view key, TFileStamp& out) {
        const TJson* value = Need(object, key);
        if (value == nullptr) return false;
        if (value->Kind != TJson::TKind::Object) return Fail(key, "not an object");
        // Inner failures are reported under the inner names, such as "inode: missing", not under
        // the stamp's key.
        return Unsigned(*value, "device", out.Device) && Unsigned(*value, "inode", out.Inode) &&
               Unsigned(*value, "size", out.Size) && Signed(*value, "modifiedNs", out.ModifiedNs);
    }

private:
    std::string error_;
};

// Exactly 64 lowercase hex digits, the hex form of a SHA-256 digest; uppercase is refused.
bool IsSha256Hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Names of runs stand in file names: nothing that could leave the folder or hide a file.
bool IsRunId(std::string_view id) {
    // At most 100 characters, all letters, digits, '-', '.' or '_', with no leading '.' or '-'.
    // With no '/' allowed, an id cannot name a path outside the folder, and the first-character
    // rule keeps out '.', '..', hidden names and names that look like options. Ids from MakeRunId
    // start with a digit and pass.
    if (id.empty() || id.size() > 100 || id.front() == '.' || id.front() == '-') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-' || c == '.' || c == '_';
    });
}

// Reads the first line of a run file into the run's id, start time, command and undoOf. The run's
// other fields are left as they were.
bool ParseHeader(std::string_view line, TJournalRun& run, std::string& error) {
    TJson json;
    TJsonReader reader(line);
    if (!reader.Document(json)) {
        error = reader.Error();
        return false;
    }
    if (json.Kind != TJson::TKind::Object) {
        error = "not an object";
        return false;
    }
    TSchema schema;
    uint64_t version = 0;
    // The chain stops at the first failure. A version other than 1 stops it without a schema
    // error, which is why an empty error below is reported as an unknown version.
    const bool ok =
        schema.Unsigned(json, "journal", version) && version == 1 &&
        schema.Text(json, "id", run.Id) && schema.Signed(json, "started", run.Started) &&
        schema.Text(json, "command", run.Command) && schema.Text(json, "undoOf", run.UndoOf);
    // The id is checked here because ReadRunFile compares it with the file name.
    if (ok && !IsRunId(run.Id)) {
        error = "id: not a run's name";
        return false;
    }
    if (!ok) error = schema.Error().empty() ? "journal: unknown version" : schema.Error();
    return ok;
}

// Reads one changed-file line. Entries are appended to file.Entries, so after a failure file may
// hold part of the line.
bool ParseFile(std::string_view line, TJournalFile& file, std::string& error) {
    // The length is checked before parsing, so an oversized line costs only this comparison.
    if (line.size() > MaxJournalLineSize) {
        error = "line too long";
        return false;
    }
    TJson json;
    TJsonReader reader(line);
    if (!reader.Document(json)) {
        error = reader.Error();
        return false;
    }
    if (json.Kind != TJson::TKind::Object) {
        error = "not an object";
        return false;
    }
    TSchema schema;
    std::string path64;
    bool ok = schema.Text(json, "path", path64) && schema.Stamp(json, "before", file.Before) &&
              schema.Stamp(json, "written", file.Written) &&
              schema.Bool(json, "appended", file.Appended) &&
              schema.Unsigned(json, "updateOffset", file.UpdateOffset) &&
              schema.Text(json, "updateSha256", file.UpdateSha256) &&
              schema.OptionalText(json, "oldXmp", file.OldXmpPacket);
    if (ok) {
        // The stored text must decode to a non-empty absolute path with no NUL byte.
        auto path = Base64Decode(path64);
        if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
            ok = schema.Fail("path", "not an absolute path in base64");
        else
            file.Path = std::move(*path);
    }
    // An empty digest is accepted only when appended is false; in every other case the digest must
    // be 64 lowercase hex digits.
    if (ok && !(file.UpdateSha256.empty() && !file.Appended) && !IsSha256Hex(file.UpdateSha256))
        ok = schema.Fail("updateSha256", "not a SHA-256 in hex");
    // The entries are read last, and only when every field above was valid, so the error reported
    // is always the first bad field in order.
    const TJson* entries = ok ? schema.Need(json, "entries") : nullptr;
    if (entries != nullptr && entries->Kind != TJson::TKind::Array)
        ok = schema.Fail("entries", "not a list");
    for (std::size_t i = 0; ok && entries != nullptr && i < entries->Items.size(); ++i) {
        const TJson& item = entries->Items[i];
        if (item.Kind != TJson::TKind::Object) {
            ok = schema.Fail("entries", "an entry is not an object");
            break;
        }
        TJournalEntry entry;
        ok = schema.Text(item, "key", entry.Key) && schema.OptionalText(item, "old", entry.Old) &&
             schema.OptionalText(item, "new", entry.New);
        if (ok) file.Entries.push_back(std::move(entry));
    }
    if (!ok) error = schema.Error();
    return ok;
}

// ---------------------------------------------------------------------------------------
// The folder and its run files

constexpr std::string_view RunPrefix = "run-";
constexpr std::string_view RunSuffix = ".jsonl";

std::string RunFileName(std::string_view id) {
    return std::string(RunPrefix) + std::string(id) + std::string(RunSuffix);
}

// The run a file name stands for; empty for any other file.
std::string RunIdOfName(std::string_view name) {
    // The length test requires at least one character between the prefix and the suffix, so
    // run-.jsonl is not a run.
    if (name.size() <= RunPrefix.size() + RunSuffix.size() || !name.starts_with(RunPrefix) ||
        !name.ends_with(RunSuffix))
        return {};
    const std::string_view id =
        name.substr(RunPrefix.size(), name.size() - RunPrefix.size() - RunSuffix.size());
    // A name with the right shape but an id that IsRunId refuses, such as run-..jsonl, is passed
    // over like any other file.
    return IsRunId(id) ? std::string(id) : std::string();
}

// Newer first. Ids are compared part by part ("-"-separated), parts of digits by their value,
// so run 10 of a process follows its run 9.
bool NewerFirst(const std::string& a, const std::string& b) {
    // i and j mark the starts of the current parts; a part ends at the next '-' or at the end of
    // the id.
    std::size_t i = 0;
    std::size_t j = 0;
    // Using <= lets the final part, which ends at size(), be compared; after it i becomes size()+1
    // and the loop stops.
    while (i <= a.size() && j <= b.size()) {
        const std::size_t ie = std::min(a.find('-', i), a.size());
        const std::size_t je = std::min(b.find('-', j), b.size());
        std::string_view pa(a.data() + i, ie - i);
        std::string_view pb(b.data() + j, je - j);
        const auto digits = [](std::string_view s) {
            return !s.empty() &&
                   std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Two digit parts compare by value. Leading zeros are stripped (keeping one digit), then
        // the longer part is larger, and equal lengths fall through to the text comparison. For
        // "x-9" and "x-10" the second parts have lengths 1 and 2, so "x-10" sorts first.
        if (digits(pa) && digits(pb)) {
            while (pa.size() > 1 && pa.front() == '0')
                pa.remove_prefix(1);
            while (pb.size() > 1 && pb.front() == '0')
                pb.remove_prefix(1);
            if (pa.size() != pb.size()) return pa.size() > pb.size();
        }
        // Other parts compare as bytes, larger first. The first part of an id from MakeRunId is a
        // fixed-width UTC time, so byte order there is time order.
        if (pa != pb) return pa > pb;
        i = ie + 1;
        j = je + 1;
    }
    // Every compared part was equal, so the longer id is taken as the newer one, which keeps the
    // order strict.
    return a.size() > b.size();
}

// The ids of the run files in `folder`, newest first. 0, or the errno of opening the folder.
int RunIds(const std::string& folder, std::vector<std::string>& ids) {
    ids.clear();
    struct TCloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, TCloseDir> dir(::opendir(folder.c_str()));
    if (!dir) return errno;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string id = RunIdOfName(entry->d_name);
        if (!id.empty()) ids.push_back(std::move(id));
    }
    std::sort(ids.begin(), ids.end(), NewerFirst);
    return 0;
}

// Creates `folder` and the folders above it that are missing, each 0700.
int MakeFolders(const std::string& folder) {
    // Each prefix that ends before a '/' is created, starting after the leading '/' so the root
    // itself is skipped. JournalFolder's result ends in '/', so the last step creates the folder
    // itself. Folders that already exist keep their mode.
    for (std::size_t at = folder.find('/', 1); at != std::string::npos;
         at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    // mkdir also reports EEXIST when a file of another kind is in the way, so a final stat
    // confirms that the path is a folder.
    if (::stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Removes the oldest runs beyond KeptRuns. A run that is still being written (its writer holds
// the lock) is left alone.
void PruneRuns(const std::string& folder) {
    std::vector<std::string> ids;
    if (RunIds(folder, ids) != 0) return;
    // ids is newest first, so the indices from KeptRuns on are the oldest runs beyond the kept
    // number. Nothing is removed when there are KeptRuns or fewer.
    for (std::size_t i = KeptRuns; i < ids.size(); ++i) {
        const std::string path = folder + RunFileName(ids[i]);
        // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from blocking
        // the open. Anything that is not a regular file is then skipped.
        TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat st {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer holds LOCK_EX for its whole run, so this non-blocking try fails and the file is
        // kept. flock locks belong to each open, so a run file this same process is writing also
        // refuses the lock.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlink(path.c_str());
    }
}

// Builds an id of the form YYYYMMDDTHHMMSS.uuuuuuZ-<pid>-<counter> from the real-time clock in
// UTC, and stores the whole seconds in started. The time part has a fixed width, so NewerFirst can
// order it as text. The pid and the counter keep apart the ids of runs begun in the same
// microsecond.
std::string MakeRunId(int64_t& started, unsigned counter) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    started = static_cast<int64_t>(now.tv_sec);
    struct tm utc {};
    ::gmtime_r(&now.tv_sec, &utc);
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%04d%02d%02dT%02d%02d%02d.%06ldZ-%ld-%u",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, static_cast<long>(now.tv_nsec / 1000), static_cast<long>(::getpid()),
                  counter);
    return text.data();
}

// Shared by all writers in the process. Each open attempt takes a new value, so a retry after
// EEXIST gets a new id.
std::atomic<unsigned> RunCounter{0};

// Reads the whole of a run file, refusing one over the bound. 0, or the errno of the failure
// (EFBIG for a file too large, EINVAL for one that is not a regular file).
int ReadBounded(const std::string& path, std::string& bytes) {
    // Same open flags as in PruneRuns: links are not followed and a FIFO cannot block the open.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) return errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // The size is checked before reading, so an oversized file is refused without reading any of
    // it.
    if (static_cast<uint64_t>(st.st_size) > MaxJournalFileSize) return EFBIG;
    // A file that grows while it is read is read up to the bound and no further.
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
        // The size is checked after each chunk, so a file that grew after fstat is refused once it
        // passes the bound.
        if (bytes.size() > MaxJournalFileSize) return EFBIG;
    }
}

std::optional<TJournalRun> ReadRunFile(const std::string& folder, const std::string& id,
                                       std::string& error) {
    std::string bytes;
    if (const int err = ReadBounded(folder + RunFileName(id), bytes); err != 0) {
        error = err == EFBIG ? "larger than " + std::to_string(MaxJournalFileSize >> 20) + " MiB"
                             : ErrorText(err);
        return std::nullopt;
    }
    auto run = ParseRunText(bytes, error);
    // The header's id must match the file's name, so a file copied or renamed under another run's
    // name is refused.
    if (run && run->Id != id) {
        error = "the file names run " + run->Id;
        return std::nullopt;
    }
    return run;
}

}  // namespace

// ---------------------------------------------------------------------------------------

TFileStamp TFileStamp::Of(const struct stat& st) {
    // Combines the seconds and nanoseconds of the modification time into one count of nanoseconds;
    // for example, 2 s and 5 ns give 2000000005. About 292 years from the epoch in either
    // direction, the product or the sum overflows int64, and the value is then clamped to the
    // minimum or maximum by the sign of the seconds.
    int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(st.st_mtim.tv_sec), int64_t{1000000000}, &ns) ||
        __builtin_add_overflow(ns, static_cast<int64_t>(st.st_mtim.tv_nsec), &ns))
        ns = st.st_mtim.tv_sec < 0 ? std::numeric_limits<int64_t>::min()
                                   : std::numeric_limits<int64_t>::max();
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), ns};
}

// Writes the header without its newline: journal version 1, then id, start seconds, command and
// undoOf, each of which ParseHeader reads back. The id goes in as a plain string, since IsRunId
// allows only ASCII.
std::string HeaderLine(const TJournalRun& run) {
    std::string out = "{";
    AppendKey(out, "journal", true);
    out += "1";
    AppendKey(out, "id");
    AppendString(out, run.Id);
    AppendKey(out, "started");
    out += std::to_string(run.Started);
    AppendKey(out, "command");
    AppendText(out, run.Command);
    AppendKey(out, "undoOf");
    AppendText(out, run.UndoOf);
    out += "}";
    return out;
}

std::string FileLine(const TJournalFile& file) {
    std::string out = "{";
    AppendKey(out, "path", true);
    // The path is always written as base64 text, whether or not it is UTF-8, and ParseFile always
    // decodes it.
    AppendString(out, Base64Encode(file.Path));
    // For a person reading the file; the reader takes the path from the bytes above.
    AppendKey(out, "shown");
    AppendString(out, DisplayPath(file.Path));
    AppendKey(out, "before");
    AppendStamp(out, file.Before);
    AppendKey(out, "written");
    AppendStamp(out, file.Written);
    AppendKey(out, "appended");
    out += file.Appended ? "true" : "false";
    AppendKey(out, "updateOffset");
    out += std::to_string(file.UpdateOffset);
    AppendKey(out, "updateSha256");
    // Written as a plain string; ParseFile allows it to be empty only when appended is false.
    AppendString(out, file.UpdateSha256);
    AppendKey(out, "entries");
    out += '[';
    for (std::size_t i = 0; i < file.Entries.size(); ++i) {
        const TJournalEntry& entry = file.Entries[i];
        if (i > 0) out += ',';
        out += '{';
        AppendKey(out, "key", true);
        AppendText(out, entry.Key);
        AppendKey(out, "old");
        AppendOptionalText(out, entry.Old);
        AppendKey(out, "new");
        AppendOptionalText(out, entry.New);
        out += '}';
    }
    out += ']';
    // Last: the packet can be long, and the fields above are then seen first.
    AppendKey(out, "oldXmp");
    // The packet is always written as a base64 object, even when it is UTF-8; OptionalText reads
    // either form.
    if (file.OldXmpPacket)
        out += "{\"base64\":\"" + Base64Encode(*file.OldXmpPacket) + "\"}";
    else
        out += "null";
    out += '}';
    return out;
}

// Parses a whole run file: a header line, then one file line for each '\n'-separated line. A line
// that fails to parse is an error, except the last one, which is skipped and marked in
// LastLineSkipped.
std::optional<TJournalRun> ParseRunText(std::string_view text, std::string& error) {
    if (text.size() > MaxJournalFileSize) {
        error = "larger than " + std::to_string(MaxJournalFileSize >> 20) + " MiB";
        return std::nullopt;
    }
    std::size_t end = text.find('\n');
    // The header must end in '\n', because a file cut inside its first line has no run to show.
    if (end == std::string_view::npos || end > MaxJournalLineSize) {
        error = "header: not a complete line";
        return std::nullopt;
    }
    TJournalRun run;
    if (std::string why; !ParseHeader(text.substr(0, end), run, why)) {
        error = "header: " + why;
        return std::nullopt;
    }
    std::size_t lineNumber = 1;
    // at moves past each '\n'. When the last line has no '\n', end is size() and at becomes
    // size()+1, which ends the loop. A file with only a header gives a run with no files.
    for (std::size_t at = end + 1; at < text.size(); at = end + 1) {
        ++lineNumber;
        end = std::min(text.find('\n', at), text.size());
        // This is true for a final line without '\n', and also for a line whose '\n' is the text's
        // last byte, so a complete but invalid last line is skipped the same way.
        const bool last = end + 1 >= text.size();
        TJournalFile file;
        std::string why;
        if (ParseFile(text.substr(at, end - at), file, why)) {
            run.Files.push_back(std::move(file));
            continue;
        }
        // Only a run that was killed cuts a line short, and then only its last one.
        if (last) {
            run.LastLineSkipped = true;
            break;
        }
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    }
    return run;
}

// Picks $XDG_STATE_HOME/infobatch/, or else <home>/.local/state/infobatch/, where home is $HOME
// or, failing that, the password entry of the real user id. Only absolute values are used;
// relative ones are passed over. The result always ends in '/', so file names are appended
// directly. On failure the result is empty and error says why; on success error is not touched.
std::string JournalFolder(std::string& error) {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return WithoutTrailingSlashes(state) + "/infobatch/";
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
        home = value;
    } else {
        // 16 KiB is given for the entry's strings. If getpwuid_r fails or finds no entry, home
        // stays empty.
        std::array<char, 16384> buffer{};
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty()) {
        error = "no home folder for the run journal";
        return {};
    }
    return WithoutTrailingSlashes(home) + "/.local/state/infobatch/";
}

// ---------------------------------------------------------------------------------------

TJournalWriter::~TJournalWriter() {
    (void)Finish();
}

// Opens a new run file and writes its header, returning empty on success or else the message.
// mutex_ is held throughout, and a second Begin is refused while a run file is open.
std::string TJournalWriter::Begin(const std::string& command, const std::string& undoOf) {
    std::lock_guard lock(mutex_);
    if (fd_.Get() >= 0) return "the run journal was begun already";
    std::string error;
    const std::string folder = JournalFolder(error);
    if (folder.empty()) return error;
    if (const int err = MakeFolders(folder); err != 0)
        return "run journal folder " + DisplayPath(folder) + ": " + ErrorText(err);

    TJournalRun run;
    run.Command = command;
    run.UndoOf = undoOf;
    std::string path;
    // O_EXCL never takes over an existing file. On EEXIST a new id is made and tried, up to 101
    // attempts in all; any other open error ends the loop at once. The file is created with mode
    // 0600.
    for (int attempt = 0;; ++attempt) {
        run.Id = MakeRunId(run.Started, ++RunCounter);
        path = folder + RunFileName(run.Id);
        fd_.Reset(::open(path.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                         0600));
        if (fd_.Get() >= 0) break;
        if (errno != EEXIST || attempt == 100)
            return "run journal " + DisplayPath(path) + ": " + ErrorText(errno);
    }
    // Held while the run writes, so that pruning by another run leaves this one alone.
    (void)::flock(fd_.Get(), LOCK_EX);
    // The header is written at once, so the file names its run from the start. If the write fails,
    // the file is removed so no file without a header remains.
    if (const int err = WriteAll(fd_.Get(), HeaderLine(run) + "\n"); err != 0) {
        ::unlink(path.c_str());
        fd_.Reset(-1);
        return "run journal " + DisplayPath(path) + ": " + ErrorText(err);
    }
    // This state is set only once the header is written, and added_ and writeError_ start again at
    // 0 for the new run.
    id_ = run.Id;
    path_ = path;
    folder_ = folder;
    added_ = 0;
    writeError_ = 0;
    // This run's file is already locked by this point, so PruneRuns leaves it alone even if it
    // sorts among the oldest.
    PruneRuns(folder);
    return {};
}

// Appends one changed-file line, returning empty on success. The line is built before the lock is
// taken, which keeps the time the lock is held short.
std::string TJournalWriter::Add(const TJournalFile& file) {
    const std::string line = FileLine(file) + "\n";
    std::lock_guard lock(mutex_);
    if (fd_.Get() < 0) return "no run journal";
    // After a failed write the file may end in part of a line: nothing more may follow it, or
    // the reader would take the whole run for damaged.
    if (writeError_ != 0) return "run journal: " + ErrorText(writeError_);
    // O_APPEND puts each line at the end of the file. A failure is kept in writeError_, and every
    // later Add of this run is refused.
    if (const int err = WriteAll(fd_.Get(), line); err != 0) {
        writeError_ = err;
        return "run journal: " + ErrorText(err);
    }
    ++added_;
    return {};
}

// Ends the run. It returns empty when no run is open, so a second call, or the destructor's call,
// does nothing. A run with no file lines has its file removed while the lock is still held.
// Otherwise the data are synced before closing and SyncFolder runs on the folder afterwards, and
// the sync error is reported ahead of the close error.
std::string TJournalWriter::Finish() {
    std::lock_guard lock(mutex_);
    if (fd_.Get() < 0) return {};
    std::string error;
    if (added_ == 0) {
        ::unlink(path_.c_str());
        fd_.Reset(-1);
    } else {
        const int synced = ::fsync(fd_.Get()) == 0 ? 0 : errno;
        const int closed = fd_.Close() == 0 ? 0 : errno;
        if (synced != 0 || closed != 0)
            error = "run journal: " + ErrorText(synced != 0 ? synced : closed);
        SyncFolder(folder_);
    }
    path_.clear();
    return error;
}

// Lists the runs newest first, with their header fields and file counts. Each run file is read and
// parsed in full. A file that cannot be read is still listed, with Unreadable giving the reason. A
// missing folder only means there are no runs yet, so ENOENT leaves error empty.
std::vector<TJournalRunInfo> ListRuns(std::string& error) {
    std::vector<TJournalRunInfo> runs;
    const std::string folder = JournalFolder(error);
    if (folder.empty()) return runs;
    std::vector<std::string> ids;
    if (const int err = RunIds(folder, ids); err != 0) {
        if (err != ENOENT)
            error = "run journal folder " + DisplayPath(folder) + ": " + ErrorText(err);
        return runs;
    }
    for (const std::string& id : ids) {
        TJournalRunInfo info;
        info.Id = id;
        std::string why;
        if (auto run = ReadRunFile(folder, id, why)) {
            info.Started = run->Started;
            info.Command = std::move(run->Command);
            info.UndoOf = std::move(run->UndoOf);
            info.FileCount = run->Files.size();
            info.LastLineSkipped = run->LastLineSkipped;
        } else {
            info.Unreadable = why.empty() ? "unreadable" : why;
        }
        runs.push_back(std::move(info));
    }
    return runs;
}

// Finds one run and reads it. An empty id means the newest run, an exact id is taken as given, and
// otherwise id must be the start of exactly one run's id; a second match is an error and nothing
// is read.
std::optional<TJournalRun> ReadRun(std::string_view id, std::string& error) {
    const std::string folder = JournalFolder(error);
    if (folder.empty()) return std::nullopt;
    std::vector<std::string> ids;
    if (const int err = RunIds(folder, ids); err != 0) {
        error = err == ENOENT ? "no runs in the journal"
                              : "run journal folder " + DisplayPath(folder) + ": " + ErrorText(err);
        return std::nullopt;
    }
    std::string chosen;
    if (id.empty()) {
        if (ids.empty()) {
            error = "no runs in the journal";
            return std::nullopt;
        }
        chosen = ids.front();
    } else if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
        chosen = std::string(id);
    } else {
        for (const std::string& candidate : ids) {
            if (!candidate.starts_with(id)) continue;
            if (!chosen.empty()) {
                error = "more than one run starts with " + DisplayPath(id);
                return std::nullopt;
            }
            chosen = candidate;
        }
        if (chosen.empty()) {
            error = "no run " + DisplayPath(id) + " in the journal";
            return std::nullopt;
        }
    }
    std::string why;
    auto run = ReadRunFile(folder, chosen, why);
    if (!run) error = "run " + chosen + ": " + why;
    return run;
}

// Formats start seconds as local time, "YYYY-MM-DD HH:MM:SS": 19 characters, which fit the 32-byte
// buffer.
std::string RunStartedText(int64_t seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace infobatch
