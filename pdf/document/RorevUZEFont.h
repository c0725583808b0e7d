#pragma once

// Fonts the engine adds to a document. A font builds its dictionaries as new indirect objects
// of the document the moment it is built; pages refer to it under its resource name.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "RorevUZEStructure.h"

namespace pdf {

class TPDFFont {
public:
    static constexpr int32_t StandardKind = 1;
    static constexpr int32_t EastAsianKind = 10;
    static constexpr std::string_view EastAsianBaseName = "HeiseiKakuGo-W5";

    TPDFFont(TPDFStructure& structure, std::string resourceName);
    TPDFFont(const TPDFFont&) = delete;
    TPDFFont& operator=(const TPDFFont&) = delete;

    // The Type0 font (then its CIDFont) for ids 1 to 4; false for any other id, and when
    // the pool cannot register new indirect objects. Nothing is made on false.
    bool BuildEastAsianFont(int32_t id);
    // One Type1 font dictionary naming a standard font; false for an empty name.
    bool BuildStandardFont(std::string_view baseFont);

    // True once built: the dictionary exists and pages can refer to it.
    bool HasReference() const { return FontDictionary != nullptr && ReferenceNumber > 0; }

    TPDFStructure& Structure;
    std::string ResourceName;
    std::string BaseFontName;
    TPDFDictionary* FontDictionary = nullptr;
    int32_t ReferenceNumber = 0;
    int32_t ReferenceGeneration = 0;
    int32_t Kind = 0;
};

// "RorevUZEF" and eight lowercase hexadecimal digits, different for every call.
std::string NewFontResourceName();

// The 14 standard font names by index; empty outside 0..13.
std::string_view StandardFontName(int32_t index);

// The CIDFont widths (Adobe-Japan1) in the text form of a "W" array's contents.
std::string_view EastAsianWidthsText();

// Makes `value` a new indirect object through the pool's hook; its (number, generation), or
// (0, 0) when the pool has no hook.
std::pair<int32_t, int32_t> RegisterIndirect(TPDFStructure& structure, TPDFObject* value);

}  // namespace pdf
