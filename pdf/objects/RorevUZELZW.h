#pragma once

// LZWDecode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RorevUZEFlate.h"

namespace pdf {

// Same fields and defaults as the Flate predictor settings.
using TPDFLZWParms = TPDFFlateParms;

// Decodes one stream; make a new one per stream.
class TPDFLZWDecompressor {
public:
    static constexpr int InitialCodeSize = 9;
    static constexpr uint32_t ClearCode = 256;
    static constexpr uint32_t EndCode = 257;

    // Codes grow one code early, as nearly every writer does.
    bool EarlyChange = true;
    // Output past this gives empty data.
    size_t OutputLimit = MaxDecodedSize;

    // 9- to 12-bit codes, most significant bit first. Running out of input ends the data like
    // the end code; a predictor in `parms` is undone as for Flate.
    std::string Decompress(std::string_view data, const TPDFLZWParms& parms);

private:
    static constexpr uint32_t LastCode = 4095;
    static constexpr uint16_t NoPrefix = 0xFFFF;

    // A code's string is its prefix code's string plus Last; entries below LastCode only
    // ever point to lower codes filled since the last clear. LastCode is rewritten in
    // place once the table is full (it may extend itself), so it keeps its bytes in Tail.
    struct Entry {
        uint16_t Prefix = NoPrefix;
        uint16_t Length = 0;
        uint8_t First = 0;
        uint8_t Last = 0;
    };

    void ResetTable();
    uint32_t ReadCode();
    size_t EntryLength(uint32_t code) const;
    uint8_t EntryFirst(uint32_t code) const;
    // Appends the code's string; false when that passes OutputLimit.
    bool Emit(uint32_t code);
    // Sets `code` to the string of `prefix` plus `last`.
    void Fill(uint32_t code, uint32_t prefix, uint8_t last);

    std::string_view input_;
    uint64_t bitPosition_ = 0;
    uint64_t bitCount_ = 0;
    int codeSize_ = InitialCodeSize;
    uint32_t codeMask_ = 0;
    uint32_t nextCode_ = 0;
    uint32_t changeCode_ = 0;
    std::string output_;
    std::array<Entry, LastCode + 1> table_{};
    std::string tail_;
};

}  // namespace pdf
