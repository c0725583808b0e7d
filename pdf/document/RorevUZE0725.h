#pragma once

// The engine as the application sees it: one instance per task holds its documents, knows the
// current document, page and font, and answers with integer results and a LastError code.
// No operation lets an exception out.
//
// Text crosses this class as byte strings: UTF-16BE after the bytes FE FF, UTF-8 otherwise
// (malformed sequences become U+FFFD). Results are UTF-8 without a byte-order mark, except
// EncodeUnicodeText, which gives PDF text-string bytes.

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEFiles.h"
#include "RorevUZEFont.h"
#include "RorevUZESmartAccess.h"
#include "RorevUZEXmp.h"

namespace pdf {

class TPDFPageTree;

// Producer and Creator of the blank document.
inline constexpr std::string_view EngineProductText = "PDF Info Batch Engine 2.0.1";

class ZUvuviZOR {
public:
    // LastError codes.
    static constexpr int32_t ErrorNone = 0;
    static constexpr int32_t ErrorEncrypted = 201;
    static constexpr int32_t ErrorBadKey = 202;
    // The password that opened an encrypted document does not permit changes.
    static constexpr int32_t ErrorNotPermitted = 203;
    static constexpr int32_t ErrorCouldNotOpen = 401;
    static constexpr int32_t ErrorBadPassword = 404;
    static constexpr int32_t ErrorBadStructure = 409;
    static constexpr int32_t ErrorFileNotFound = 411;

    // Information keys: 0 is the header version, 1..8 the Info entries below (7 and 8 read
    // only).
    static constexpr std::array<std::string_view, 9> InfoKeyNames = {
        "",        "Author",   "Title",        "Subject", "Keywords",
        "Creator", "Producer", "CreationDate", "ModDate"};
    static constexpr int32_t LastSettableKey = 6;
    static constexpr std::array<std::string_view, 8> VersionTexts = {"1.0", "1.1", "1.2", "1.3",
                                                                     "1.4", "1.5", "1.6", "1.7"};

    static constexpr std::array<std::string_view, 14> StandardFontNames = {
        "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
        "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
        "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
        "Symbol",      "ZapfDingbats"};

    // The LastError code of a direct-access problem text; `previous` for any other text.
    static int32_t DirectErrorCode(std::string_view problem, int32_t previous);

    // Holds one blank one-page document, current, with page 1 selected.
    ZUvuviZOR();
    // For an instance that only loads documents: no blank one is made first, so nothing is
    // current until a load succeeds, and nothing but loading may be asked before.
    struct TLoadOnly {};
    explicit ZUvuviZOR(TLoadOnly);
    // Frees the documents, then every direct-access link this instance returned.
    virtual ~ZUvuviZOR();
    ZUvuviZOR(const ZUvuviZOR&) = delete;
    ZUvuviZOR& operator=(const ZUvuviZOR&) = delete;

    // Loading: 1 loaded and made current, 2 read but the catalog has no page tree, 0 any other
    // failure. On 0 and 2 the current document, page and font stay as they were. An encrypted
    // document loads when the empty password or the open password verifies (as the user or
    // the owner password), and is refused with ErrorBadPassword otherwise. A file is mapped
    // and read in place.
    int32_t LoadDocumentFile(std::string_view fileName);
    int32_t LoadDocumentStream(std::istream& stream);
    // From the stream's current position to its end.
    int32_t LoadDocumentStream(TByteStream& stream);
    // The bytes become the document's source without another copy.
    int32_t LoadDocumentBytes(std::string bytes);
    // A source (a file map, or bytes) that the document reads in place while it lives. With
    // InfoOnly nothing of the page tree is read beyond the way to the first page and no page
    // is selected: enough to read, set and save the information entries.
    int32_t LoadDocumentSource(TPDFSourceText source, TLoadDepth depth = TLoadDepth::Full);

    // Sets ModDate, then writes the current document as `options` ask: 1 written completely,
    // 0 otherwise (a partly written file may remain). With XMP values set (SetXmpValues), the
    // document's XMP packet is updated between the two, its dates taken from that ModDate.
    int32_t SaveDocumentFile(std::string_view fileName, const TSaveOptions& options = {});
    // The same into a caller's stream, which the options' Copy may have been started into.
    int32_t SaveDocumentStream(TByteStream& stream, const TSaveOptions& options = {});
    // Why the last save of the current document refused to write; empty when it did not.
    std::string LastSaveRefusal() const {
        return currentDocument_ != nullptr ? currentDocument_->SaveRefusal : std::string();
    }
    // Why the last load failed on an object whose text the parser refused (the catalog, the
    // page tree's root); empty otherwise.
    const std::string& LastLoadRefusal() const { return lastLoadRefusal_; }

    // 1 when the entry, read back, equals the value given. Refused (0) before the key is
    // looked at for an encrypted document that permits no changes: with 203 when its password
    // verified but was not the owner's and its permissions forbid changes, with 201 when no key
    // is known; with 202 for a key outside 0..6.
    int32_t SetInfoEntry(int32_t key, std::string_view value);
    // 1 when the current document may be changed (see SetInfoEntry); 0 with 201 or 203.
    int32_t CheckChangesPermitted();
    // UTF-8; empty for a key outside 0..8, an absent entry or one that cannot be decrypted.
    std::string GetInfoEntry(int32_t key);
    // Any Info entry by its key: the key's bytes as they are, without "/" or "#" escapes
    // (the writer adds those). The keys of the Info dictionary in its order; none when the
    // document has no Info dictionary.
    std::vector<std::string> InfoEntryNames();
    // UTF-8; empty for an absent entry, one that is not text or cannot be decrypted.
    std::string GetInfoEntryNamed(std::string_view key);
    bool HasInfoEntry(std::string_view key);
    // Stored as a PDF text string; an Info dictionary is made when there is none. 1 when the
    // entry, read back, equals the value. Refused as SetInfoEntry is, and with 202 for an empty
    // key or one holding a zero byte, which no PDF name can carry.
    int32_t SetInfoEntryNamed(std::string_view key, std::string_view value);
    // 1 when the key is gone, also when it was never there; refused as SetInfoEntryNamed is.
    int32_t RemoveInfoEntry(std::string_view key);
    // The PDF text string of `text` (PDFDocEncoding, or FE FF and UTF-16BE).
    std::string EncodeUnicodeText(std::u16string_view text);

    // Values that every later save also writes into the current document's XMP packet (the
    // catalog's Metadata stream); their ModifyDate is replaced by the ModDate of that save.
    // Without this call saves leave the packet alone.
    void SetXmpValues(const TXmpValues& values);
    // What the last save did with the packet; NoMetadata when no values were set.
    TXmpResult LastXmpResult() const { return lastXmpResult_; }

    // Fonts of the current document; each new font becomes current.
    TPDFFont* AddEastAsianFont(int32_t id);
    TPDFFont* AddStandardFontById(int32_t index);
    // 1 when the font belongs to the current document: it becomes current, goes into the
    // current page's resources and onto the painter at size 12. 0 with nothing changed.
    int32_t SelectDocFont(TPDFFont* font);
    // Adds Helvetica when there is no current font or the document has no fonts.
    void EnsureCurrentFont();
    int32_t SetCurrentFontSize(double size);
    double CurrentFontSize();

    // 1 when the document belongs to this instance; it becomes current with its first page
    // and its first font.
    int32_t ActivateDocument(TPDFDocument* document);
    // 1 when page n of the current document is now current; the font size is kept.
    int32_t ActivatePage(int32_t n);

    // A direct-access link over `bytes`, which the caller keeps alive and unchanged for the
    // life of this instance (a mapped file is read in place, never copied). None on failure,
    // with LastError set from the link's problem.
    DOvuzuRIVEzid* OpenDirectFromStream(std::string_view bytes, std::string_view password);
    // The link when this instance returned it; none otherwise.
    DOvuzuRIVEzid* CheckDirectLink(const DOvuzuRIVEzid* link) const;
    // 0 for a link this instance did not return.
    int32_t DirectPageCount(const DOvuzuRIVEzid* link);

    const std::vector<std::unique_ptr<TPDFDocument>>& Documents() const { return documents_; }
    TPDFDocument* CurrentDocument() const { return currentDocument_; }
    // The current document's object table was rebuilt by scanning its file.
    bool DocumentRepaired() const {
        return currentDocument_ != nullptr && currentDocument_->Repaired;
    }
    // The current page's dictionary; none when the document has no pages.
    TPDFDictionary* CurrentPage() const { return currentPage_; }
    TPDFFont* CurrentFont() const { return currentFont_; }
    int32_t LastError() const { return lastError_; }
    const std::string& OpenPassword() const { return openPassword_; }
    // The password later loads try besides the empty one (bytes, UTF-8 for AES-256 files).
    void SetOpenPassword(std::string_view password) { openPassword_.assign(password); }
    // Object streams later loads take as decoded where a container is exactly one of them
    // (TPDFDocument::KnownObjectStreams).
    void SetKnownObjectStreams(std::shared_ptr<const TPDFDocument::TDecodedObjectStreams> known) {
        knownStreams_ = std::move(known);
    }
    const std::vector<std::unique_ptr<DOvuzuRIVEzid>>& DirectLinks() const { return directLinks_; }

private:
    TPDFPageTree* CurrentTree() const;
    void MakeBlankDocument();
    // ModDate of the current document, then its packet when values are set.
    void StampBeforeSave();
    // True, with ErrorBadPassword, when a load met a document that no password opens.
    bool Refused(const TPDFDocument& document);

    std::vector<std::unique_ptr<TPDFDocument>> documents_;
    TPDFDocument* currentDocument_ = nullptr;
    TPDFDictionary* currentPage_ = nullptr;
    TPDFFont* currentFont_ = nullptr;
    int32_t lastError_ = ErrorNone;
    std::string lastLoadRefusal_;
    std::optional<TXmpValues> xmpValues_;
    TXmpResult lastXmpResult_ = TXmpResult::NoMetadata;
    std::string openPassword_;
    std::shared_ptr<const TPDFDocument::TDecodedObjectStreams> knownStreams_;
    std::vector<std::unique_ptr<DOvuzuRIVEzid>> directLinks_;
};

// The class the application creates.
class ZUvuviZOR0725 : public ZUvuviZOR {
public:
    using ZUvuviZOR::ZUvuviZOR;
};

}  // namespace pdf
