#pragma once

// The character classes of PDF syntax, and the step over blanks and comments, for every reader
// of raw object text: the parser, the repair scan, the writer's object scanner and the
// object-stream header.

#include <cstddef>
#include <string_view>

namespace pdf {

inline bool IsPdfWhite(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

inline bool IsPdfDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Where the text goes on after white space and comments from `pos`, looking no further than
// `limit`.
inline size_t SkipBlanksAndComments(std::string_view text, size_t pos,
                                    size_t limit = std::string_view::npos) {
    if (limit > text.size()) limit = text.size();
    while (pos < limit) {
        if (IsPdfWhite(text[pos])) {
            ++pos;
        } else if (text[pos] == '%') {
            while (pos < limit && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
        } else {
            break;
        }
    }
    return pos;
}

}  // namespace pdf
