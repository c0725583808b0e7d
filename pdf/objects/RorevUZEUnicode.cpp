/*
 * Each conversion reads the source one code point at a time through Utf8Source or Utf16Source, and
 * writes it through one of three sinks: Utf8Sink, WideSink or Utf16ByteSink. Transcode drives a
 * source into a sink and handles the byte-order mark, and the public functions only pick which
 * source and sink to pair. Every code point a source returns has passed through Checked, so the
 * sinks can assume a scalar value no higher than U+10FFFF. StripLengthPrefix stands apart and is
 * applied only by WideToUtf8 before it converts.
 */
#include "RorevUZEUnicode.h"

#include <algorithm>

namespace pdf {

namespace {

constexpr char32_t Replacement = 0xFFFD;
constexpr char32_t ByteOrderMark = 0xFEFF;

constexpr bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
constexpr bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Gives U+FFFD for values above U+10FFFF, for surrogates and for noncharacters. The mask test
// catches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, while U+FEFF gives
// 0xFEFE and passes.
constexpr char32_t Checked(char32_t c) {
    if (c > 0x10FFFF || IsSurrogate(c) || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) {
        return Replacement;
    }
    return c;
}

// A continuation byte has the bit pattern 10xxxxxx.
constexpr bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Reads one code point; a malformed sequence gives U+FFFD and consumes as many bytes as the
// point where it was found to be malformed, including the offending byte.
class Utf8Source {
public:
    explicit Utf8Source(std::string_view bytes) : bytes_(bytes) {}
    bool AtEnd() const { return pos_ >= bytes_.size(); }

    // Precondition: !AtEnd(), since Byte(0) reads at pos_. `follow` is the number of bytes after
    // the lead. Leads below 0xC2 are either continuation bytes or the overlong two-byte leads C0
    // and C1, and leads above F4 would encode values beyond U+10FFFF.
    char32_t Next() {
        const unsigned char b0 = Byte(0);
        const size_t follow = bytes_.size() - pos_ - 1;
        if (b0 < 0x80) return Take(1, b0);
        if (b0 < 0xC2 || b0 > 0xF4) return Take(1, Replacement);
        if (b0 <= 0xDF) {
            if (follow < 1) return Take(1, Replacement);
            const unsigned char b1 = Byte(1);
            if (!IsContinuation(b1)) return Take(2, Replacement);
            return Take(2, (char32_t(b0 & 0x1F) << 6) | (b1 & 0x3F));
        }
        if (b0 <= 0xEF) {
            // With a single byte left after a three-byte lead, only the lead is consumed. For "E2
            // 82" at the end this gives one U+FFFD, and then 82 gives a second one because it is
            // below C2.
            if (follow < 2) return Take(1, Replacement);
            const unsigned char b1 = Byte(1);
            // For E0 the second byte must be at least A0, which excludes overlong forms below
            // U+0800. For ED it must be at most 9F, which keeps surrogates D800..DFFF out of the
            // result.
            const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 < low || b1 > high) return Take(2, Replacement);
            const unsigned char b2 = Byte(2);
            if (!IsContinuation(b2)) return Take(3, Replacement);
            return Take(3, (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F));
        }
        if (follow < 2) return Take(1, Replacement);
        // With exactly two bytes after a four-byte lead, both lead and second byte are taken as
        // one U+FFFD without checking the second. For "F0 9F 98" this gives one U+FFFD, then
        // another for 98.
        if (follow == 2) return Take(2, Replacement);
        const unsigned char b1 = Byte(1);
        // For F0 the second byte must be at least 90, which rejects overlong forms below U+10000.
        // For F4 it must be at most 8F, which keeps the result within U+10FFFF.
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 < low || b1 > high) return Take(2, Replacement);
        const unsigned char b2 = Byte(2);
        if (!IsContinuation(b2)) return Take(3, Replacement);
        const unsigned char b3 = Byte(3);
        if (!IsContinuation(b3)) return Take(4, Replacement);
        // For F0 9F 98 80 this is (0x1F << 12) | (0x18 << 6), which is U+1F600.
        return Take(4, (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
                           (char32_t(b2 & 0x3F) << 6) | (b3 & 0x3F));
    }

private:
    unsigned char Byte(size_t offset) const {
        return static_cast<unsigned char>(bytes_[pos_ + offset]);
    }
    // Advances before returning, so every path out of Next, including each replacement, goes
    // through Checked.
    char32_t Take(size_t count, char32_t c) {
        pos_ += count;
        return Checked(c);
    }

    std::string_view bytes_;
    size_t pos_ = 0;
};

// UTF-16 from wide text or from bytes in either order.
class Utf16Source {
public:
    explicit Utf16Source(std::u16string_view units) : units_(units), count_(units.size()) {}
    // The unit count rounds up, so 5 bytes make 3 units. Unit then fills the missing byte with 0.
    Utf16Source(std::string_view bytes, bool bigEndian)
        : bytes_(bytes), count_((bytes.size() + 1) / 2), fromBytes_(true), bigEndian_(bigEndian) {}
    bool AtEnd() const { return pos_ >= count_; }

    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. A lone surrogate goes through Checked and becomes U+FFFD, and a unit after
    // it that is not a low surrogate stays unread and is decoded on its own.
    char32_t Next() {
        const char32_t unit = Unit(pos_++);
        if (IsHighSurrogate(unit) && pos_ < count_) {
            const char32_t low = Unit(pos_);
            if (IsLowSurrogate(low)) {
                ++pos_;
                return Checked(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            }
        }
        return Checked(unit);
    }

private:
    char32_t Unit(size_t index) const {
        if (!fromBytes_) return units_[index];
        const char32_t first = static_cast<unsigned char>(bytes_[2 * index]);
        const char32_t second =
            2 * index + 1 < bytes_.size() ? static_cast<unsigned char>(bytes_[2 * index + 1]) : 0;
        // In big-endian order the first byte is the high one: bytes 00 41 give U+0041 as BE and
        // U+4100 as LE.
        return bigEndian_ ? (first << 8) | second : (second << 8) | first;
    }

    std::u16string_view units_;
    std::string_view bytes_;
    size_t count_;
    size_t pos_ = 0;
    bool fromBytes_ = false;
    bool bigEndian_ = false;
};

// Room for 1.1 times the source plus 40 units, so most texts never reallocate.
size_t InitialUnits(size_t sourceLength) {
    // This only sizes the reservation. For example, 100 units reserve 100 + 10 + 40 = 150, and a
    // longer output simply grows.
    return sourceLength + sourceLength / 10 + 40;
}

class Utf8Sink {
public:
    Utf8Sink(std::string& out, size_t sourceLength) : out_(out) {
        out_.reserve(InitialUnits(sourceLength));
    }
    // Relies on Checked having excluded surrogates and values above U+10FFFF. U+00E9 becomes 0xC0
    // | 3 = C3, then 0x80 | 0x29 = A9.
    void Put(char32_t c) {
        if (c < 0x80) {
            out_.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out_.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out_.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out_.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out_.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

private:
    std::string& out_;
};

// U+1F600 minus 0x10000 is 0xF600, which gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
template <class Emit>
void PutUtf16(char32_t c, Emit emit) {
    if (c < 0x10000) {
        emit(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        emit(static_cast<char16_t>(0xD800 + (c >> 10)));
        emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

class WideSink {
public:
    WideSink(std::u16string& out, size_t sourceLength) : out_(out) {
        out_.reserve(InitialUnits(sourceLength));
    }
    void Put(char32_t c) {
        PutUtf16(c, [this](char16_t unit) { out_.push_back(unit); });
    }

private:
    std::u16string& out_;
};

class Utf16ByteSink {
public:
    Utf16ByteSink(std::string& out, size_t sourceLength, bool bigEndian)
        : out_(out), bigEndian_(bigEndian) {
        // Two bytes for each reserved unit.
        out_.reserve(2 * InitialUnits(sourceLength));
    }
    // Each unit is split into two bytes: the high byte goes first for big-endian, the low byte
    // first otherwise.
    void Put(char32_t c) {
        PutUtf16(c, [this](char16_t unit) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            out_.push_back(bigEndian_ ? high : low);
            out_.push_back(bigEndian_ ? low : high);
        });
    }

private:
    std::string& out_;
    bool bigEndian_;
};

// With Keep, neither branch runs and every U+FEFF is copied. With Write, the mark precedes
// everything, and a source mark is then copied as text. With Drop, only the first code point is
// compared, so a later U+FEFF passes through.
template <class Source, class Sink>
void Transcode(Source source, Sink sink, TByteOrderMark bom) {
    if (bom == TByteOrderMark::Write) sink.Put(ByteOrderMark);
    // An empty source reads nothing. Its result is empty, or just the mark under Write.
    if (bom == TByteOrderMark::Drop && !source.AtEnd()) {
        const char32_t first = source.Next();
        if (first != ByteOrderMark) sink.Put(first);
    }
    while (!source.AtEnd())
        sink.Put(source.Next());
}

// Any target other than Utf8 produces UTF-16 bytes, and they are big-endian only for Utf16BE.
template <class Source>
std::string ToBytes(Source source, size_t sourceLength, TTextForm target, TByteOrderMark bom) {
    std::string out;
    if (target == TTextForm::Utf8) {
        Transcode(source, Utf8Sink(out, sourceLength), bom);
    } else {
        Transcode(source, Utf16ByteSink(out, sourceLength, target == TTextForm::Utf16BE), bom);
    }
    return out;
}

// Any source form other than Utf8 is read as UTF-16 bytes. The reservation length is counted in
// units: half the bytes, rounded up.
std::string ConvertBytes(std::string_view source, TTextForm sourceForm, TTextForm targetForm,
                         TByteOrderMark bom) {
    if (sourceForm == TTextForm::Utf8) {
        return ToBytes(Utf8Source(source), source.size(), targetForm, bom);
    }
    return ToBytes(Utf16Source(source, sourceForm == TTextForm::Utf16BE), (source.size() + 1) / 2,
                   targetForm, bom);
}

}  // namespace

// Passing Utf8 as the target is also accepted; the bytes then come back as UTF-8 under the same
// replacement rules.
std::string ConvertUtf8ToUtf16(std::string_view source, TTextForm target, TByteOrderMark bom) {
    return ConvertBytes(source, TTextForm::Utf8, target, bom);
}

std::string ConvertUtf16(std::string_view source, TTextForm sourceForm, TTextForm targetForm,
                         TByteOrderMark bom) {
    return ConvertBytes(source, sourceForm, targetForm, bom);
}

std::string ConvertUtf16ToUtf8(std::string_view source, TTextForm sourceForm, TByteOrderMark bom) {
    return ConvertBytes(source, sourceForm, TTextForm::Utf8, bom);
}

std::u16string ConvertUtf8ToUtf16(std::string_view source, TByteOrderMark bom) {
    std::u16string out;
    Transcode(Utf8Source(source), WideSink(out, source.size()), bom);
    return out;
}

std::string ConvertUtf16ToUtf8(std::u16string_view source, TByteOrderMark bom) {
    return ToBytes(Utf16Source(source), source.size(), TTextForm::Utf8, bom);
}

std::string ConvertUtf16(std::u16string_view source, TTextForm targetForm, TByteOrderMark bom) {
    return ToBytes(Utf16Source(source), source.size(), targetForm, bom);
}

// A UTF-8 source is also accepted here and decoded like the byte forms.
std::u16string ConvertUtf16(std::string_view source, TTextForm sourceForm, TByteOrderMark bom) {
    std::u16string out;
    if (sourceForm == TTextForm::Utf8) {
        Transcode(Utf8Source(source), WideSink(out, source.size()), bom);
    } else {
        Transcode(Utf16Source(source, sourceForm == TTextForm::Utf16BE),
                  WideSink(out, (source.size() + 1) / 2), bom);
    }
    return out;
}

// Both marker units are tested on their high byte only. For units E705 F801 the length is 0x01 *
// 256 + 0x05 = 261, and the result is at most the units that remain after the two markers.
std::u16string StripLengthPrefix(std::u16string_view text) {
    if (text.size() >= 2 && (text[0] >> 8) == 0xE7 && (text[1] >> 8) == 0xF8) {
        const size_t length = static_cast<size_t>(text[1] & 0xFF) * 256 + (text[0] & 0xFF);
        return std::u16string(text.substr(2, std::min(length, text.size() - 2)));
    }
    return std::u16string(text);
}

std::u16string Utf8ToWide(std::string_view bytes) {
    return ConvertUtf8ToUtf16(bytes, TByteOrderMark::Drop);
}

// The prefix is removed first, because otherwise its two marker units would be converted as
// ordinary characters.
std::string WideToUtf8(std::u16string_view text) {
    return ConvertUtf16ToUtf8(StripLengthPrefix(text), TByteOrderMark::Drop);
}

}  // namespace pdf
