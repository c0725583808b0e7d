#pragma once

// Small PDF files for the cross-reference tests, built in code.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "RorevUZEStructure.h"
#include "RorevUZEXRef.h"

namespace xreftest {

// Text pieces and named marks. "{name}" in a piece becomes the offset of that mark as ten
// digits, so a piece may point at a mark placed after it without moving anything.
class Layout {
public:
    Layout& operator<<(std::string_view text) {
        items_.push_back({false, std::string(text)});
        return *this;
    }
    Layout& Mark(std::string name) {
        items_.push_back({true, std::move(name)});
        return *this;
    }
    std::string Build() {
        std::string text;
        for (int pass = 0; pass < 2; ++pass) {
            text.clear();
            for (const Item& item : items_) {
                if (item.IsMark) {
                    marks_[item.Text] = static_cast<int64_t>(text.size());
                } else {
                    text += Substitute(item.Text);
                }
            }
        }
        return text;
    }
    int64_t At(const std::string& name) const { return marks_.at(name); }

private:
    struct Item {
        bool IsMark;
        std::string Text;
    };
    std::string Substitute(const std::string& text) const {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
            if (close == std::string::npos) {
                out += text[i];
                continue;
            }
            auto found = marks_.find(text.substr(i + 1, close - i - 1));
            std::string digits = std::to_string(found == marks_.end() ? 0 : found->second);
            out += std::string(10 - digits.size(), '0') + digits;
            i = close;
        }
        return out;
    }
    std::vector<Item> items_;
    std::map<std::string, int64_t> marks_;
};

// A table row: 10-digit offset, 5-digit generation, type, line end.
inline std::string Row(int64_t offset, int generation, char type, std::string_view eol = " \n") {
    std::string o = std::to_string(offset);
    std::string g = std::to_string(generation);
    return std::string(10 - o.size(), '0') + o + " " + std::string(5 - g.size(), '0') + g + " " +
           type + std::string(eol);
}

// Big-endian fields of the given widths.
inline std::string Pack(std::initializer_list<std::pair<int, uint64_t>> fields) {
    std::string out;
    for (auto [width, value] : fields) {
        for (int i = width - 1; i >= 0; --i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// "n 0 obj" holding a cross-reference stream; `keys` go into its dictionary after /Type
// and /Length.
inline std::string XRefStreamObject(int number, std::string_view keys, std::string_view data) {
    return std::to_string(number) + " 0 obj\n<</Type/XRef/Length " + std::to_string(data.size()) +
           std::string(keys) + ">>\nstream\n" + std::string(data) + "\nendstream\nendobj\n";
}

// Every event as a short text: "S 120", "E 7 15 n 0", "T A" (the trailer's /Tag name,
// "?" without one, "!" when the text is not a dictionary).
struct Recorder {
    explicit Recorder(pdf::TPDFXRefReader& reader) {
        reader.OnSection = [this](int64_t offset) {
            Events.push_back("S " + std::to_string(offset));
        };
        reader.OnEntry = [this](int32_t number, int64_t a, char type, int64_t b) {
            Events.push_back("E " + std::to_string(number) + " " + std::to_string(a) + " " + type +
                             " " + std::to_string(b));
        };
        reader.OnTrailer = [this](const std::string& text) {
            Texts.push_back(text);
            pdf::TPDFStructure pool;
            auto* dictionary = pdf::As<pdf::TPDFDictionary>(pool.ParseObject(text));
            std::string tag = "!";
            if (dictionary != nullptr) {
                auto* name = pdf::As<pdf::TPDFName>(dictionary->GetValue("Tag"));
                tag = name != nullptr ? name->Value : "?";
            }
            Events.push_back("T " + tag);
        };
    }
    std::vector<std::string> Only(char kind) const {
        std::vector<std::string> out;
        for (const auto& e : Events) {
            if (e[0] == kind) out.push_back(e);
        }
        return out;
    }
    std::vector<std::string> Events;
    std::vector<std::string> Texts;
};

}  // namespace xreftest
