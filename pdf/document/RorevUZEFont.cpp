/*
 * Builds font resources as new indirect objects in a TPDFStructure pool: either one Type1
 * dictionary for a standard font, or a Type0 font whose descendant CIDFont carries an East Asian
 * face. Objects are registered through the pool's OnRegisterObject hook by way of
 * RegisterIndirect, and both builders refuse to run when that hook is unset. A successful build
 * records the top dictionary, its reference number and generation, and the Kind, which
 * HasReference then checks. StandardFontName maps indexes to the fourteen standard names.
 */
#include "RorevUZEFont.h"

#include <array>
#include <utility>

#include "RorevUZEExtra.h"

namespace pdf {

namespace {

// The array order is the index order StandardFontName uses, so index 4 gives "Helvetica" and index
// 13 gives "ZapfDingbats".
constexpr std::array<std::string_view, 14> StandardFontNames = {
    "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

// Style suffixes of the East Asian fonts by id 1..4.
constexpr std::array<std::string_view, 4> EastAsianSuffixes = {"", ",Bold", ",BoldItalic",
                                                               ",Italic"};

// Panose classification of the Gothic face.
constexpr std::string_view GothicPanose{"\x08\x01\x02\x0B\x06\x00\x00\x00\x00\x00\x00\x00", 12};

}  // namespace

// Without a hook the result is (0, 0), so callers that need a real object number must check
// OnRegisterObject first, as both builders do.
std::pair<int32_t, int32_t> RegisterIndirect(TPDFStructure& structure, TPDFObject* value) {
    if (!structure.OnRegisterObject) return {0, 0};
    return structure.OnRegisterObject(&structure, value);
}

std::string NewFontResourceName() {
    return "RorevUZEF" + UniqueTag8();
}

// The single range check rejects negative indexes as well as 14 and above; both give an empty
// view.
std::string_view StandardFontName(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(StandardFontNames.size())) return {};
    return StandardFontNames[static_cast<size_t>(index)];
}

TPDFFont::TPDFFont(TPDFStructure& structure, std::string resourceName)
    : Structure(structure), ResourceName(std::move(resourceName)) {}

bool TPDFFont::BuildEastAsianFont(int32_t id) {
    // An unknown id would give a font without a face; nothing is made for it.
    if (id < 1 || id > static_cast<int32_t>(EastAsianSuffixes.size())) return false;
    // The hook is checked before anything is created, because RegisterIndirect would otherwise
    // return (0, 0) and DescendantFonts would point at object 0.
    if (!Structure.OnRegisterObject) return false;
    // For example, id 3 selects ",BoldItalic", which gives a cidName of
    // "HeiseiKakuGo-W5,BoldItalic" and a type0Name of "HeiseiKakuGo-W5-UniJIS-UCS2-H,BoldItalic".
    const std::string_view suffix = EastAsianSuffixes[static_cast<size_t>(id - 1)];
    const std::string cidName = std::string(EastAsianBaseName) + std::string(suffix);
    const std::string type0Name =
        std::string(EastAsianBaseName) + "-UniJIS-UCS2-H" + std::string(suffix);
    // Ids 2 and 3 contain "Bold" and get a StemV of 140; ids 1 and 4 get 80.
    const bool bold = suffix.find("Bold") != std::string_view::npos;
    TPDFStructure& s = Structure;

    // The Type0 dictionary takes the first number, its CIDFont the next.
    TPDFDictionary* type0 = s.NewDictionary();
    // Both numbers are taken while the dictionaries are still empty, because the DescendantFonts
    // reference below needs cidNumber.
    const auto [type0Number, type0Generation] = RegisterIndirect(s, type0);
    TPDFDictionary* cidFont = s.NewDictionary();
    const auto [cidNumber, cidGeneration] = RegisterIndirect(s, cidFont);

    type0->SetValue("Type", s.NewName("Font"));
    type0->SetValue("DescendantFonts", s.NewArrayOf({s.NewIndRef(cidNumber, cidGeneration)}));
    type0->SetValue("BaseFont", s.NewName(type0Name));
    type0->SetValue("Subtype", s.NewName("Type0"));
    type0->SetValue("Encoding", s.NewName("UniJIS-UCS2-H"));

    // systemInfo, style and descriptor are not registered; they are set directly as values inside
    // the CIDFont and the descriptor.
    TPDFDictionary* systemInfo = s.NewDictionary();
    systemInfo->SetValue("Supplement", s.NewNumber(4));
    systemInfo->SetValue("Ordering", s.NewString("Japan1"));
    systemInfo->SetValue("Registry", s.NewString("Adobe"));

    TPDFDictionary* style = s.NewDictionary();
    style->SetValue("Panose", s.NewString(GothicPanose, TPDFString::Hexadecimal));

    TPDFDictionary* descriptor = s.NewDictionary();
    descriptor->SetValue("Type", s.NewName("FontDescriptor"));
    descriptor->SetValue("Ascent", s.NewNumber(752));
    descriptor->SetValue("CapHeight", s.NewNumber(737));
    descriptor->SetValue("Descent", s.NewNumber(-221));
    descriptor->SetValue("Flags", s.NewNumber(4));
    descriptor->SetValue("FontBBox", s.NewNumberArray({-92, -250, 1010, 922}));
    descriptor->SetValue("FontName", s.NewName(cidName));
    descriptor->SetValue("ItalicAngle", s.NewNumber(0));
    descriptor->SetValue("StemV", s.NewNumber(bold ? 140 : 80));
    descriptor->SetValue("XHeight", s.NewNumber(553));
    descriptor->SetValue("Style", style);

    // The widths text is wrapped in brackets so that ParseObject reads it as a single array value.
    TPDFObject* widths = s.ParseObject("[" + std::string(EastAsianWidthsText()) + "]");

    cidFont->SetValue("Type", s.NewName("Font"));
    cidFont->SetValue("DW", s.NewNumber(1000));
    cidFont->SetValue("CIDSystemInfo", systemInfo);
    cidFont->SetValue("FontDescriptor", descriptor);
    cidFont->SetValue("BaseFont", s.NewName(cidName));
    cidFont->SetValue("Subtype", s.NewName("CIDFontType0"));
    cidFont->SetValue("W", widths);

    // The stored base name has no style suffix, so all four ids report the same name. The
    // reference kept is the Type0 font's, not the CIDFont's.
    BaseFontName.assign(EastAsianBaseName);
    FontDictionary = type0;
    ReferenceNumber = type0Number;
    ReferenceGeneration = type0Generation;
    Kind = EastAsianKind;
    return true;
}

bool TPDFFont::BuildStandardFont(std::string_view baseFont) {
    if (baseFont.empty() || !Structure.OnRegisterObject) return false;
    TPDFStructure& s = Structure;
    TPDFDictionary* font = s.NewDictionary();
    font->SetValue("Type", s.NewName("Font"));
    font->SetValue("Subtype", s.NewName("Type1"));
    font->SetValue("BaseFont", s.NewName(baseFont));
    // The two symbol fonts carry their own built-in encoding.
    if (baseFont != "Symbol" && baseFont != "ZapfDingbats") {
        font->SetValue("Encoding", s.NewName("WinAnsiEncoding"));
    }
    // Here registration comes after filling the dictionary, since no other object needs this
    // number first.
    const auto [number, generation] = RegisterIndirect(s, font);
    BaseFontName.assign(baseFont);
    FontDictionary = font;
    ReferenceNumber = number;
    ReferenceGeneration = generation;
    Kind = StandardKind;
    return true;
}

}  // namespace pdf
