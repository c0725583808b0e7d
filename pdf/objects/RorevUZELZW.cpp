#include "RorevUZELZW.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pdf {

void TPDFLZWDecompressor::ResetTable() {
    // Only codes handed out since the last reset can hold anything, so a stream of clear
    // codes costs little.
    for (uint32_t code = EndCode + 1; code < nextCode_ && code < LastCode; ++code)
        table_[code] = {};
    tail_.clear();
    codeSize_ = InitialCodeSize;
    codeMask_ = (1u << codeSize_) - 1;
    nextCode_ = EndCode + 1;
    changeCode_ = EarlyChange ? codeMask_ - 1 : codeMask_;
}

uint32_t TPDFLZWDecompressor::ReadCode() {
    // A code whose bits are not all there is no code.
    if (bitCount_ - bitPosition_ < static_cast<uint64_t>(codeSize_)) return EndCode;
    const auto byte = static_cast<size_t>(bitPosition_ >> 3);
    const auto shift = static_cast<unsigned>(bitPosition_ & 7);
    auto at = [&](size_t i) {
        return i < input_.size() ? static_cast<uint32_t>(static_cast<uint8_t>(input_[i])) : 0u;
    };
    uint32_t window = at(byte) << 16 | at(byte + 1) << 8 | at(byte + 2);
    bitPosition_ += static_cast<uint64_t>(codeSize_);
    return (window >> (24 - shift - static_cast<unsigned>(codeSize_))) & codeMask_;
}

size_t TPDFLZWDecompressor::EntryLength(uint32_t code) const {
    return code == LastCode ? tail_.size() : table_[code].Length;
}

uint8_t TPDFLZWDecompressor::EntryFirst(uint32_t code) const {
    if (code == LastCode) return tail_.empty() ? 0 : static_cast<uint8_t>(tail_[0]);
    return table_[code].First;
}

bool TPDFLZWDecompressor::Emit(uint32_t code) {
    const size_t length = EntryLength(code);
    if (length == 0) return true;
    if (length > OutputLimit - output_.size()) return false;
    const size_t at = output_.size();
    if (at + length > output_.capacity()) {
        // Grow to an exact capacity: a plain append could round up past the limit.
        size_t wanted = std::max({output_.capacity() * 2, at + length, size_t{4096}});
        std::string bigger;
        bigger.reserve(std::min(wanted, OutputLimit));
        bigger.append(output_);
        output_.swap(bigger);
    }
    output_.resize(at + length);
    char* out = output_.data() + at;
    if (code == LastCode) {
        std::memcpy(out, tail_.data(), length);
        return true;
    }
    uint32_t c = code;
    for (size_t i = length; i-- > 0 && c <= LastCode;) {
        out[i] = static_cast<char>(table_[c].Last);
        c = table_[c].Prefix;
    }
    return true;
}

void TPDFLZWDecompressor::Fill(uint32_t code, uint32_t prefix, uint8_t last) {
    const size_t prefixLength = EntryLength(prefix);
    if (code == LastCode) {
        if (prefix == LastCode) {
            tail_.push_back(static_cast<char>(last));
            return;
        }
        std::string text(prefixLength + 1, static_cast<char>(last));
        uint32_t c = prefix;
        for (size_t i = prefixLength; i-- > 0 && c <= LastCode;) {
            text[i] = static_cast<char>(table_[c].Last);
            c = table_[c].Prefix;
        }
        tail_.swap(text);
        return;
    }
    // A prefix at or above the code being filled was not filled since the last clear.
    if (prefixLength == 0 || prefix >= code) {
        table_[code] = {NoPrefix, 1, last, last};
        return;
    }
    table_[code] = {static_cast<uint16_t>(prefix), static_cast<uint16_t>(prefixLength + 1),
                    table_[prefix].First, last};
}

std::string TPDFLZWDecompressor::Decompress(std::string_view data, const TPDFLZWParms& parms) {
    input_ = data;
    bitPosition_ = 0;
    bitCount_ = static_cast<uint64_t>(data.size()) * 8;
    output_.clear();
    for (uint32_t code = 0; code <= LastCode; ++code) {
        auto byte = static_cast<uint8_t>(code);
        table_[code] = code < ClearCode ? Entry{NoPrefix, 1, byte, byte} : Entry{};
    }
    nextCode_ = LastCode;
    ResetTable();

    // The code after a clear (and the first one) only emits its string.
    bool afterClear = true;
    uint32_t previous = 0;
    for (;;) {
        const uint32_t code = ReadCode();
        if (code == EndCode) break;
        if (code == ClearCode) {
            ResetTable();
            afterClear = true;
            continue;
        }
        if (afterClear) {
            if (!Emit(code)) return {};
            previous = code;
            afterClear = false;
            continue;
        }
        if (code < nextCode_) {
            if (!Emit(code)) return {};
            if (EntryLength(code) > 0) Fill(nextCode_, previous, EntryFirst(code));
        } else if (EntryLength(previous) > 0) {
            // The code being defined right now: the previous string plus its own first byte.
            Fill(nextCode_, previous, EntryFirst(previous));
            if (!Emit(nextCode_)) return {};
        } else if (nextCode_ == LastCode) {
            tail_.clear();
        } else {
            table_[nextCode_] = {};
        }
        if (nextCode_ == changeCode_ && codeSize_ < 12) {
            ++codeSize_;
            codeMask_ = (1u << codeSize_) - 1;
            changeCode_ = EarlyChange ? codeMask_ - 1 : codeMask_;
        }
        // A full table keeps rewriting its last code.
        if (nextCode_ < LastCode) ++nextCode_;
        previous = code;
    }
    return UndoPredictor(std::move(output_), parms);
}

}  // namespace pdf
