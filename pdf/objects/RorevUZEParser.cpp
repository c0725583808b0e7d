// The parser: object text to pooled values, within the nesting depth and the value budgets.

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "RorevUZEExtra.h"
#include "RorevUZELimits.h"
#include "RorevUZEStructure.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

// The PDF delimiters except "}", which the parser keeps inside a name or keyword as it always
// has, so names it stored read back the same.
inline bool EndsToken(unsigned char c) {
    return IsPdfDelimiter(static_cast<char>(c)) && c != '}';
}

// Value of one hex digit in either case, or -1 for any other byte; callers skip or refuse a byte
// on -1.
inline int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whole-text integer conversion; failure reported through `ok`, with 0.
template <class Int>
Int ConvertInteger(std::string_view text, bool& ok) {
    Int value = 0;
    ok = ParseWholeInteger(text, value);
    return ok ? value : Int(0);
}

// Builds the value from the whole part and at most nine fraction digits, and takes the sign from
// any '-', so "-0.5" stays negative although its whole part parses as 0. For example, "-3.25"
// gives 3 + 25/100 = 3.25, then -3.25. Text that IsDecimalText rejects gives 0.
double ParseDecimal(std::string_view text) {
    if (!IsDecimalText(text)) return 0;
    bool ok = false;
    size_t point = text.find('.');
    if (point == std::string_view::npos) {
        return static_cast<double>(ConvertInteger<int64_t>(text, ok));
    }
    int64_t whole = ConvertInteger<int64_t>(text.substr(0, point), ok);
    // The int64 minimum cannot be negated, so its magnitude 2^63 is written out directly.
    double integerPart = whole == std::numeric_limits<int64_t>::min()
                             ? 9223372036854775808.0
                             : static_cast<double>(whole < 0 ? -whole : whole);
    // Digits past the ninth are dropped: "1.1234567891" reads as 1.123456789.
    std::string_view fractionText = text.substr(point + 1, 9);
    double fraction = 0;
    if (!fractionText.empty()) {
        int64_t digits = ConvertInteger<int64_t>(fractionText, ok);
        fraction = static_cast<double>(digits) / std::pow(10.0, fractionText.size());
    }
    double value = integerPart + fraction;
    return text.find('-') != std::string_view::npos ? -value : value;
}

// Thrown through the parse when it passes a bound; ParseObject takes back what it made.
struct TRefused {
    TParseRefusal Why;
};

// Reads one value at pos from t_ into the pool and moves pos past what it consumed. Every value is
// charged to spent before it is created, and containers recurse through ReadValue, with depth_
// bounded by Enter.
class Parser {
public:
    // Up to `objectBudget` bytes may be spent, and no more than the pool's `allowance`; the
    // refusal says which of the two ran out.
    Parser(TPDFStructure& pool, std::string_view text, int64_t objectBudget, int64_t allowance)
        : pool_(pool),
          t_(text),
          n_(text.size()),
          limit_(std::min(objectBudget, allowance)),
          overLimit_(objectBudget <= allowance ? TParseRefusal::TooLarge
                                               : TParseRefusal::AllowanceSpent) {}

    // Offset of the next unread byte; ParseObject reports it as the consumed count.
    size_t pos = 0;
    // Bytes charged so far, including the charge that caused a refusal; ParseObject deducts it
    // from the allowance.
    int64_t spent = 0;

    // Skips whitespace and %-comments in alternating passes until a pass moves nothing, so "  %a\n
    // %b\n 1" reaches the 1. It stops at the final byte even when that byte is blank, which leaves
    // ReadValue to reject it.
    void Skip() {
        if (n_ == 0) return;
        const size_t last = n_ - 1;
        for (;;) {
            size_t start = pos;
            while (pos < last && IsPdfWhite(Byte(pos)))
                ++pos;
            while (pos < last && t_[pos] == '%') {
                do {
                    ++pos;
                } while (pos < last && t_[pos] != '\r' && t_[pos] != '\n');
            }
            if (pos == start) return;
        }
    }

    // Dispatches on the first byte and returns null when nothing there starts a value; containers
    // take that null as their end. A dictionary needs four bytes left and strings and names need
    // two, so a lone "(" or "/" at the end yields null. '+' does not start a number here.
    TPDFObject* ReadValue() {
        if (pos >= n_) return nullptr;
        const size_t r = n_ - pos;
        const unsigned char c = Byte(pos);
        if (c == '<' && r >= 4 && t_[pos + 1] == '<') return ReadDictionary();
        if (c == '[' && r >= 2) return ReadArray();
        // A keyword counts only when a blank, a delimiter or the end follows it, so "trueX" is not
        // true.
        if (IsKeyword("true")) {
            pos += 4;
            Spend(ParsedValueCost);
            return pool_.NewBoolean(true);
        }
        if (IsKeyword("false")) {
            pos += 5;
            Spend(ParsedValueCost);
            return pool_.NewBoolean(false);
        }
        if (IsKeyword("null")) {
            pos += 4;
            Spend(ParsedValueCost);
            return pool_.NewNull();
        }
        // Charged once for the first number, even when a second number and R follow to make a
        // reference.
        if (c == '-' || c == '.' || IsPdfDigit(c)) {
            Spend(ParsedValueCost);
            return ReadNumberOrReference();
        }
        if (r >= 2) {
            if (c == '(') return ReadLiteralString();
            if (c == '<') return ReadHexString();
            if (c == '/') return ReadName();
        }
        return nullptr;
    }

private:
    unsigned char Byte(size_t i) const { return static_cast<unsigned char>(t_[i]); }

    // Counted before the value is made, so a refused parse never holds more than its bound.
    void Spend(int64_t cost) {
        spent += cost;
        if (spent > limit_) throw TRefused{overLimit_};
    }
    void Enter() const {
        // Checked before the guard increments, so at most MaxNesting containers are open at once.
        if (depth_ >= MaxNesting) throw TRefused{TParseRefusal::TooDeep};
    }

    bool IsKeyword(std::string_view word) const {
        const size_t r = n_ - pos;
        if (r < word.size() || t_.compare(pos, word.size(), word) != 0) return false;
        if (r == word.size()) return true;
        unsigned char next = Byte(pos + word.size());
        return IsPdfWhite(next) || EndsToken(next);
    }

    // Restores depth_ on every exit, including a TRefused unwinding through nested reads.
    struct DepthGuard {
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    // Reads pairs until a key is not a name or a value is missing; the pair that stops the loop
    // has still been read and pooled. A missing ">>" is tolerated, and the dictionary is returned
    // as read.
    TPDFObject* ReadDictionary() {
        Enter();
        DepthGuard guard(depth_);
        pos += 2;
        Spend(ParsedValueCost);
        TPDFDictionary* dictionary = pool_.NewDictionary();
        // Keys of a large dictionary are indexed while it is read, so that the duplicate
        // check of each pair does not make the parse quadratic.
        std::unordered_map<std::string_view, size_t> keyIndex;
        constexpr size_t IndexFrom = 16;
        for (;;) {
            Skip();
            TPDFObject* key = ReadValue();
            Skip();
            TPDFObject* value = ReadValue();
            auto* name = As<TPDFName>(key);
            if (name == nullptr || value == nullptr) break;
            Spend(ParsedEntryCost);
            auto& entries = dictionary->Entries;
            // The first 16 pairs go through PutPair. From the 17th pair on, the index is built
            // once from those entries and then used for every later pair.
            if (entries.size() < IndexFrom) {
                dictionary->PutPair(name, value);
                continue;
            }
            if (keyIndex.empty()) {
                for (size_t i = 0; i < entries.size(); ++i)
                    keyIndex.emplace(entries[i].Key->Value, i);
            }
            // A repeated key replaces the earlier value in its original position, so the last
            // occurrence wins.
            auto [it, added] = keyIndex.try_emplace(name->Value, entries.size());
            if (added) {
                entries.push_back({name, value});
            } else {
                entries[it->second] = {name, value};
            }
        }
        if (n_ > 0 && pos < n_ - 1 && t_[pos] == '>' && t_[pos + 1] == '>') pos += 2;
        return dictionary;
    }

    // Collects values until ReadValue returns null, then consumes a "]" if one is there; a missing
    // bracket still yields the array.
    TPDFObject* ReadArray() {
        Enter();
        DepthGuard guard(depth_);
        pos += 1;
        Spend(ParsedValueCost);
        TPDFArray* array = pool_.NewArray();
        for (;;) {
            Skip();
            TPDFObject* value = ReadValue();
            if (value == nullptr) break;
            array->Add(value);
            // Presizing is tried only after the first item, and only when that item is a reference
            // with more text before the "]".
            if (array->Count() == 1 && As<TPDFIndRef>(value) != nullptr && pos < n_ - 1 &&
                t_[pos] != ']') {
                PresizeReferenceArray(array);
            }
        }
        if (pos < n_ && t_[pos] == ']') ++pos;
        return array;
    }

    // Counts the "R" bytes up to the first "]" to size an array of references at once.
    // A region already counted for an enclosing array is not scanned again, which keeps
    // nested input linear.
    void PresizeReferenceArray(TPDFArray* array) {
        // For "[1 0 R 2 0 R 3 0 R]" the scan starts just after the first reference and counts 2.
        // Any "R" byte, in a name for instance, is counted too, so the count is only an estimate
        // that the budget caps.
        size_t from = pos + 1;
        if (from < scannedUpTo_) return;
        size_t close = t_.find(']', from);
        size_t end = close == std::string_view::npos ? n_ : close;
        scannedUpTo_ = end;
        auto count = std::count(t_.begin() + static_cast<std::ptrdiff_t>(from),
                                t_.begin() + static_cast<std::ptrdiff_t>(end), 'R');
        // No more room than the values the budget still pays for: "R" bytes cost nothing.
        const int64_t affordable = std::max<int64_t>(limit_ - spent, 0) / ParsedValueCost;
        array->ReserveItems(static_cast<int32_t>(std::min<int64_t>(count, affordable)));
    }

    std::string_view ReadNumberToken() {
        const size_t start = pos;
        pos = NumberTokenEnd(t_, pos);
        return t_.substr(start, pos - start);
    }

    // Short integers take the int32 path, since eight characters hold at most 99999999; longer
    // ones go through ParseDecimal in int64. A point at either end gets a 0, so ".5" becomes "0.5"
    // and "3." becomes "3.0".
    static double ConvertNumberToken(std::string_view token, bool& hadPoint) {
        hadPoint = token.find('.') != std::string_view::npos;
        if (!hadPoint && token.size() <= 8) {
            bool ok = false;
            return ConvertInteger<int32_t>(token, ok);
        }
        if (!hadPoint) return ParseDecimal(token);
        std::string fixed;
        if (token.front() == '.') fixed += '0';
        fixed += token;
        if (token.back() == '.') fixed += '0';
        return ParseDecimal(fixed);
    }

    // A number with a point never starts a reference. Otherwise "12 0 R" becomes a reference, with
    // both parts rounded half-even and clamped to int32. If no second integer or no R follows, pos
    // goes back to just after the first number, so the next read starts there.
    TPDFObject* ReadNumberOrReference() {
        bool hadPoint = false;
        double first = ConvertNumberToken(ReadNumberToken(), hadPoint);
        if (hadPoint) return pool_.NewNumber(first);
        const size_t afterFirst = pos;
        Skip();
        if (pos < n_ && IsPdfDigit(Byte(pos))) {
            bool secondPoint = false;
            double second = ConvertNumberToken(ReadNumberToken(), secondPoint);
            Skip();
            if (pos < n_ && t_[pos] == 'R') {
                ++pos;
                return pool_.NewIndRef(ClampToInt32(RoundHalfEven(first)),
                                       ClampToInt32(RoundHalfEven(second)));
            }
        }
        pos = afterFirst;
        return pool_.NewNumber(first);
    }

    // Finds the matching ")" by counting nesting and skipping escaped parentheses and backslashes:
    // "(a(b)c)" ends at its last byte, with raw "a(b)c". Unbalanced text yields null with pos
    // unchanged. The charge uses the raw length, before escapes shrink it.
    TPDFObject* ReadLiteralString() {
        size_t i = pos + 1;
        int64_t depth = 1;
        while (i < n_) {
            char c = t_[i];
            if (c == '\\' && i + 2 < n_ &&
                (t_[i + 1] == '(' || t_[i + 1] == ')' || t_[i + 1] == '\\')) {
                i += 2;
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) break;
            }
            ++i;
        }
        if (depth != 0) return nullptr;
        std::string_view raw = t_.substr(pos + 1, i - pos - 1);
        pos = i + 1;
        Spend(ParsedValueCost + static_cast<int64_t>(raw.size()));
        return pool_.NewString(UnescapeLiteral(raw), TPDFString::Literal);
    }

    // Applies the literal-string escapes. CR and CR LF become LF, and up to three digits read in
    // base 8 give one byte masked to 8 bits ("\101" is "A", "\777" is 0xFF). A backslash before a
    // line break removes both, and an unknown escape keeps its backslash, so "\q" stays "\q".
    static std::string UnescapeLiteral(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        const size_t m = raw.size();
        size_t i = 0;
        while (i < m) {
            char c = raw[i];
            if (c == '\r') {
                out += '\n';
                ++i;
                if (i < m && raw[i] == '\n') ++i;
                continue;
            }
            if (c != '\\' || i + 1 >= m) {
                out += c;
                ++i;
                continue;
            }
            char next = raw[i + 1];
            if (IsPdfDigit(static_cast<unsigned char>(next))) {
                unsigned value = 0;
                size_t j = i + 1;
                while (j < m && j < i + 4 && IsPdfDigit(static_cast<unsigned char>(raw[j]))) {
                    value = value * 8 + static_cast<unsigned>(raw[j] - '0');
                    ++j;
                }
                out += static_cast<char>(value & 0xFF);
                i = j;
                continue;
            }
            switch (next) {
                case 'n':
                    out += '\n';
                    i += 2;
                    continue;
                case 'r':
                    out += '\r';
                    i += 2;
                    continue;
                case 't':
                    out += '\t';
                    i += 2;
                    continue;
                case 'b':
                    out += '\b';
                    i += 2;
                    continue;
                case 'f':
                    out += '\f';
                    i += 2;
                    continue;
                case '(':
                case ')':
                case '\\':
                    out += next;
                    i += 2;
                    continue;
                case '\n':
                    i += 2;
                    continue;
                case '\r':
                    i += 2;
                    if (i < m && raw[i] == '\n') ++i;
                    continue;
                default:
                    out += '\\';
                    ++i;
                    continue;
            }
        }
        return out;
    }

    // Decodes up to the first ">"; without one, the last byte of the text is treated as the end
    // and not decoded. Bytes that are not hex digits are skipped, and an odd final digit gets a
    // zero low half, so "<ABC>" gives 0xAB 0xC0.
    TPDFObject* ReadHexString() {
        size_t stop = t_.find('>', pos + 1);
        if (stop == std::string_view::npos || stop > n_ - 1) stop = n_ - 1;
        std::string_view raw = t_.substr(pos + 1, stop - pos - 1);
        pos = stop + 1;
        Spend(ParsedValueCost + static_cast<int64_t>(raw.size() / 2));
        std::string bytes;
        bytes.reserve(raw.size() / 2 + 1);
        int pending = -1;
        // Blanks and control bytes are not hex digits, so trimming them is covered by the
        // filter below.
        for (char ch : raw) {
            int v = HexValue(static_cast<unsigned char>(ch));
            if (v < 0) continue;
            if (pending < 0) {
                pending = v;
            } else {
                bytes += static_cast<char>((pending << 4) | v);
                pending = -1;
            }
        }
        if (pending >= 0) bytes += static_cast<char>(pending << 4);
        return pool_.NewString(bytes, TPDFString::Hexadecimal);
    }

    // A name runs to the next blank or delimiter, "}" excepted, and may be empty. "#" followed by
    // two hex digits becomes one byte, so "/A#20B" reads as "A B"; any other "#" is kept as it
    // stands.
    TPDFObject* ReadName() {
        size_t start = pos + 1;
        size_t end = start;
        while (end < n_ && !IsPdfWhite(Byte(end)) && !EndsToken(Byte(end)))
            ++end;
        pos = end;
        std::string_view raw = t_.substr(start, end - start);
        Spend(ParsedValueCost + static_cast<int64_t>(raw.size()));
        if (raw.find('#') == std::string_view::npos) return pool_.NewName(raw);
        std::string decoded;
        decoded.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '#' && i + 2 < raw.size() &&
                HexValue(static_cast<unsigned char>(raw[i + 1])) >= 0 &&
                HexValue(static_cast<unsigned char>(raw[i + 2])) >= 0) {
                decoded +=
                    static_cast<char>((HexValue(static_cast<unsigned char>(raw[i + 1])) << 4) |
                                      HexValue(static_cast<unsigned char>(raw[i + 2])));
                i += 2;
            } else {
                decoded += raw[i];
            }
        }
        return pool_.NewName(decoded);
    }

    TPDFStructure& pool_;
    std::string_view t_;
    size_t n_;
    int64_t limit_;
    TParseRefusal overLimit_;
    int depth_ = 0;
    // End of the last span PresizeReferenceArray counted; a later scan that would start inside it
    // is skipped.
    size_t scannedUpTo_ = 0;
};

}  // namespace

TPDFObject* TPDFStructure::ParseObject(std::string_view text) {
    size_t consumed = 0;
    return ParseObject(text, consumed);
}

// Parses one value from the start of text, and the pool's allowance falls by what the parse spent
// even when the parse was refused. On refusal, every value made since mark is erased, lastRefusal_
// says why and consumed is 0. Whenever nothing was read, the caller receives NewNull() instead;
// empty text gives that with no charge.
TPDFObject* TPDFStructure::ParseObject(std::string_view text, size_t& consumed) {
    consumed = 0;
    lastRefusal_ = TParseRefusal::None;
    if (text.empty()) return NewNull();
    TPDFObject* value = nullptr;
    size_t position = 0;
    // The parse only adds values at the end of the pool, and they point only at each other:
    // a refused one is taken back whole.
    const size_t mark = values_.size();
    Parser parser(*this, text, ObjectParseBudget, parseAllowance_);
    try {
        parser.Skip();
        value = parser.ReadValue();
        position = parser.pos;
    } catch (const TRefused& refused) {
        lastRefusal_ = refused.Why;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as TooLarge and unwinds like any refusal.
        lastRefusal_ = TParseRefusal::TooLarge;
    }
    // The maximum means no allowance applies; otherwise the allowance falls by spent without going
    // below zero.
    if (parseAllowance_ != std::numeric_limits<int64_t>::max())
        parseAllowance_ -= std::min(parser.spent, parseAllowance_);
    if (lastRefusal_ != TParseRefusal::None) {
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(mark), values_.end());
        value = nullptr;
        position = 0;
    }
    consumed = position;
    return value != nullptr ? value : NewNull();
}

}  // namespace pdf
