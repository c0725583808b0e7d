// The writer's object scanner: the syntax of one object read without making values, to tell
// where the object ends.

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "RorevUZESyntax.h"
#include "RorevUZEWriterParts.h"

namespace pdf {

// Stops after at most `most` bytes or at the end of the text, whichever comes first.
void TObjectScanner::SkipWhite(size_t most) {
    const size_t stop = std::min(text_.size(), pos_ + most);
    while (pos_ < stop && IsPdfWhite(text_[pos_]))
        ++pos_;
}

// The && chain stops at the first mismatch and does not restore pos_. For example, "12 0 obj"
// passes for number 12 and generation 0.
bool TObjectScanner::Header(int32_t number, int32_t generation) {
    return Integer(Token()) == number && Integer(Token()) == generation && Token() == "obj";
}

// Only a top-level dictionary receives the length entry; any other value is skipped at depth 0.
bool TObjectScanner::Value(bool& isDictionary, TLengthEntry& length) {
    const size_t start = Skip();
    isDictionary = text_.substr(start).starts_with("<<");
    if (!isDictionary) return SkipValue(0);
    pos_ += 2;
    return Dictionary(1, &length);
}

// On a mismatch the position is restored, so an optional keyword can be tested without consuming
// input.
bool TObjectScanner::Keyword(std::string_view word) {
    const size_t saved = pos_;
    if (Token() == word) return true;
    pos_ = saved;
    return false;
}

// After the stream keyword, only CR, CRLF or LF may follow the padding. Then exactly `length`
// bytes are skipped, followed by up to EndstreamSlack white bytes, "endstream" and "endobj".
bool TObjectScanner::StreamData(int64_t length) {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\0' || text_[pos_] == '\f'))
        ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\r') {
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else if (pos_ < text_.size() && text_[pos_] == '\n') {
        ++pos_;
    } else {
        return false;
    }
    // Comparing against the remaining byte count avoids overflowing pos_; a negative length fails.
    if (length < 0 || static_cast<uint64_t>(length) > text_.size() - pos_) return false;
    pos_ += static_cast<size_t>(length);
    SkipWhite(EndstreamSlack);
    if (!text_.substr(pos_).starts_with("endstream")) return false;
    pos_ += 9;
    return Keyword("endobj");
}

size_t TObjectScanner::Skip() {
    pos_ = SkipBlanksAndComments(text_, pos_);
    return pos_;
}

// A leading '/' stays in the token, so a name comes back as "/Length". The token is empty when the
// scan stands on a delimiter.
std::string_view TObjectScanner::Token() {
    const size_t start = Skip();
    if (pos_ < text_.size() && text_[pos_] == '/') ++pos_;
    while (pos_ < text_.size() && !IsPdfWhite(text_[pos_]) && !IsPdfDelimiter(text_[pos_]))
        ++pos_;
    return text_.substr(start, pos_ - start);
}

// Returns -1 unless the whole token is a decimal integer, so "12abc" and "" both give -1. "-3"
// gives -3, which callers reject with their >= 0 tests.
int64_t TObjectScanner::Integer(std::string_view token) {
    int64_t value = -1;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size() ? value : -1;
}

// On failure the scan returns to just after the first integer, so in "[5 0]" the 0 is then read as
// a value of its own.
bool TObjectScanner::ReferenceTail(int64_t& generation) {
    const size_t saved = pos_;
    generation = Integer(Token());
    if (generation >= 0 && Token() == "R") return true;
    pos_ = saved;
    return false;
}

// MaxNesting bounds the recursion. A hex string ends at the first '>'.
bool TObjectScanner::SkipValue(int depth) {
    if (depth >= MaxNesting) return false;
    const size_t start = Skip();
    if (start >= text_.size()) return false;
    const char c = text_[start];
    if (c == '<' && text_.substr(start).starts_with("<<")) {
        pos_ += 2;
        return Dictionary(depth + 1, nullptr);
    }
    if (c == '[') {
        ++pos_;
        for (;;) {
            if (Skip() >= text_.size()) return false;
            if (text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (!SkipValue(depth + 1)) return false;
        }
    }
    if (c == '(') return LiteralString();
    if (c == '<') {
        const size_t close = text_.find('>', start);
        if (close == std::string_view::npos) return false;
        pos_ = close + 1;
        return true;
    }
    const std::string_view token = Token();
    // An empty token means a misplaced delimiter such as ']' or ')', which is rejected.
    if (token.empty()) return false;
    int64_t generation = 0;
    if (Integer(token) >= 0) ReferenceTail(generation);
    return true;
}

bool TObjectScanner::Dictionary(int depth, TLengthEntry* length) {
    for (;;) {
        if (Skip() >= text_.size()) return false;
        if (text_.substr(pos_).starts_with(">>")) {
            pos_ += 2;
            return true;
        }
        if (text_[pos_] != '/') return false;
        const std::string_view key = Token();
        // "/Length 8 0 R" sets Reference to 8, and "/Length 120" sets Value to 120. Anything else
        // rewinds to `at` and is skipped as an ordinary value.
        if (length != nullptr && key == "/Length") {
            const size_t at = Skip();
            const int64_t number = Integer(Token());
            int64_t generation = 0;
            if (number >= 0 && ReferenceTail(generation)) {
                if (number <= std::numeric_limits<int32_t>::max())
                    length->Reference = static_cast<int32_t>(number);
                continue;
            }
            if (number >= 0) {
                length->Value = number;
                continue;
            }
            pos_ = at;
        }
        if (!SkipValue(depth)) return false;
    }
}

// Entered with pos_ on '(', so the first character raises open to 1. A backslash skips the next
// byte, so escaped parentheses are not counted.
bool TObjectScanner::LiteralString() {
    int open = 0;
    while (pos_ < text_.size()) {
        const char c = text_[pos_++];
        if (c == '\\') {
            ++pos_;
        } else if (c == '(') {
            ++open;
        } else if (c == ')' && --open == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace pdf
