/*
 * Keeps a set of owned documents and direct links, loads new documents from files, streams or
 * bytes, saves the current one, reads and writes its information entries, and adds and selects
 * fonts and pages. Documents and links live in vectors of unique pointers, while currentDocument_,
 * currentPage_ and currentFont_ are borrowed pointers into them that ActivateDocument resets
 * together. Most calls reset lastError_ first, catch every exception and answer 0, null or empty
 * instead. A load builds a fresh document with its page tree attached and keeps it only when it
 * reads and is not refused. A save first stamps ModDate and, if XMP values were given, updates the
 * packet.
 */
#include "RorevUZE0725.h"

#include <algorithm>
#include <utility>

#include "RorevUZEEncoding.h"
#include "RorevUZEExtra.h"
#include "RorevUZEPageTree.h"
#include "RorevUZEUnicode.h"

namespace pdf {

namespace {

// A document ready to load or to be made blank: it needs its page tree before either, since
// both select page 1. A document that installs its own tree keeps it.
std::unique_ptr<TPDFDocument> NewDocument() {
    auto document = std::make_unique<TPDFDocument>();
    AttachPageTree(*document);
    return document;
}

// Only an exact match against VersionTexts counts, so SetInfoEntry with key 0 ignores any other
// text.
bool IsVersionText(std::string_view value) {
    return std::find(ZUvuviZOR::VersionTexts.begin(), ZUvuviZOR::VersionTexts.end(), value) !=
           ZUvuviZOR::VersionTexts.end();
}

}  // namespace

// Any problem text other than these four leaves the previous code in place rather than resetting
// it.
int32_t ZUvuviZOR::DirectErrorCode(std::string_view problem, int32_t previous) {
    if (problem == "CouldNotOpen") return ErrorCouldNotOpen;
    if (problem == "BadPassword") return ErrorBadPassword;
    if (problem == "BadStructure") return ErrorBadStructure;
    if (problem == "FileNotFound") return ErrorFileNotFound;
    return previous;
}

// The default instance starts with a blank document that is current and has page 1 selected.
ZUvuviZOR::ZUvuviZOR() : openPassword_(TPDFDocument::NoPasswordMarker) {
    MakeBlankDocument();
}

// No blank document is made here, so a load has to supply the current document.
ZUvuviZOR::ZUvuviZOR(TLoadOnly) : openPassword_(TPDFDocument::NoPasswordMarker) {}

// The borrowed pointers are cleared before the documents and links they point into are destroyed.
ZUvuviZOR::~ZUvuviZOR() {
    currentFont_ = nullptr;
    currentPage_ = nullptr;
    currentDocument_ = nullptr;
    documents_.clear();
    directLinks_.clear();
}

void ZUvuviZOR::MakeBlankDocument() {
    // Only the allocation of the document itself may fail out of the constructor: without it
    // there is no instance to answer with.
    documents_.push_back(NewDocument());
    TPDFDocument* blank = documents_.back().get();
    currentDocument_ = blank;
    // A failure while filling the blank document is swallowed: it is still activated below,
    // perhaps lacking some Info entries.
    try {
        blank->NewBlankDocument();
        const std::u16string product = Utf8ToWide(EngineProductText);
        blank->SetInfoText("Producer", product);
        blank->SetInfoText("Creator", product);
        // One timestamp serves both dates, so CreationDate and ModDate start equal.
        const std::u16string now = Utf8ToWide(PDFDateNow());
        blank->SetInfoText("CreationDate", now);
        blank->SetInfoText("ModDate", now);
    } catch (...) {
    }
    ActivateDocument(blank);
    // This runs even when ActivateDocument already selected page 1 or found no pages.
    ActivatePage(1);
}

TPDFPageTree* ZUvuviZOR::CurrentTree() const {
    // The document may have no page tree, so callers must handle null.
    return currentDocument_ != nullptr ? PageTreeOf(*currentDocument_) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Loading and saving

int32_t ZUvuviZOR::LoadDocumentFile(std::string_view fileName) {
    lastError_ = ErrorNone;
    try {
        const std::u16string name = DecodeUtf8OrUtf16(fileName);
        // Opening refuses missing files, folders, pipes and devices alike.
        ZUvuviZORWideFileStream stream(name, FileModeReadShared);
        int error = 0;
        // A mapping failure answers 0, and the error number it reports is not kept in lastError_.
        auto source = TPDFSource::MapFile(stream.Handle(), error);
        if (!source) return 0;
        return LoadDocumentSource(TPDFSourceText(std::move(source)));
    } catch (...) {
        return 0;
    }
}

int32_t ZUvuviZOR::LoadDocumentStream(std::istream& stream) {
    // The whole stream is read first; LoadDocumentBytes then resets lastError_ and does the load.
    return LoadDocumentBytes(TPDFSource::ReadAll(stream));
}

int32_t ZUvuviZOR::LoadDocumentStream(TByteStream& stream) {
    lastError_ = ErrorNone;
    try {
        const int64_t start = stream.Position();
        const int64_t size = stream.Size();
        // Reading runs from the current position to the end: for position 100 and size 1000,
        // wanted is 900. A negative position or one past the end answers 0.
        if (start < 0 || size < start) return 0;
        const int64_t wanted = size - start;
        std::string bytes(static_cast<size_t>(wanted), '\0');
        int64_t got = 0;
        while (got < wanted) {
            const int64_t n = stream.Read(bytes.data() + got, wanted - got);
            // A read of zero or fewer bytes ends the loop, so a stream that stops giving data
            // cannot spin it forever.
            if (n <= 0) break;
            got += n;
        }
        // A file cut short while it was read loads as far as it got.
        bytes.resize(static_cast<size_t>(got));
        return LoadDocumentBytes(std::move(bytes));
    } catch (...) {
        return 0;
    }
}

int32_t ZUvuviZOR::LoadDocumentBytes(std::string bytes) {
    lastError_ = ErrorNone;
    try {
        return LoadDocumentSource(TPDFSourceText(TPDFSource::FromBytes(std::move(bytes))));
    } catch (...) {
        return 0;
    }
}

int32_t ZUvuviZOR::LoadDocumentSource(TPDFSourceText source, TLoadDepth depth) {
    lastError_ = ErrorNone;
    try {
        auto document = NewDocument();
        // The facade's open password and known object streams are handed to each new document
        // before it reads.
        document->LoadPassword = openPassword_;
        document->KnownObjectStreams = knownStreams_;
        const bool read = document->ReadDocumentSource(std::move(source), depth);
        // A refused document answers 0 even when it read, and it is dropped with the unique
        // pointer.
        if (Refused(*document)) return 0;
        // A failed read answers 2 when the document reports NoPageTree, otherwise 0. In both cases
        // it is not kept, so the current document does not change.
        if (!read) return document->NoPageTree ? 2 : 0;
        // Earlier documents stay in documents_; a successful load adds one more.
        documents_.push_back(std::move(document));
        // A document loaded without its page tree has no page to select.
        ActivateDocument(documents_.back().get());
        return 1;
    } catch (...) {
        return 0;
    }
}

bool ZUvuviZOR::Refused(const TPDFDocument& document) {
    // The refusal reason is recorded on every load, refused or not.
    lastLoadRefusal_ = document.LoadRefusal;
    // An encrypted document that no password opens is not taken, even where its page tree
    // could be read: nothing in it could be read or changed.
    if (document.PasswordRefused) lastError_ = ErrorBadPassword;
    return document.PasswordRefused;
}

int32_t ZUvuviZOR::SaveDocumentFile(std::string_view fileName, const TSaveOptions& options) {
    lastError_ = ErrorNone;
    try {
        const std::u16string name = DecodeUtf8OrUtf16(fileName);
        // The stamp changes the document in memory as well as the saved file.
        StampBeforeSave();
        return currentDocument_->SaveDocumentTo(name, options) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t ZUvuviZOR::SaveDocumentStream(TByteStream& stream, const TSaveOptions& options) {
    lastError_ = ErrorNone;
    try {
        StampBeforeSave();
        return currentDocument_->WriteDocument(stream, options) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void ZUvuviZOR::StampBeforeSave() {
    // The result stays NoMetadata when no XMP values were set.
    lastXmpResult_ = TXmpResult::NoMetadata;
    const std::string now = PDFDateNow();
    // Refused by the document itself when it is encrypted.
    currentDocument_->SetInfoText("ModDate", Utf8ToWide(now));
    if (!xmpValues_) return;
    TXmpValues values = *xmpValues_;
    // The packet gets the same timestamp as the Info ModDate, and only this copy is changed, so
    // xmpValues_ keeps its own date.
    values.ModifyDate = now;
    lastXmpResult_ = UpdateDocumentXmp(*currentDocument_, values);
}

// ---------------------------------------------------------------------------------------
// Information entries

int32_t ZUvuviZOR::SetInfoEntry(int32_t key, std::string_view value) {
    lastError_ = ErrorNone;
    try {
        const std::u16string wide = DecodeUtf8OrUtf16(value);
        if (CheckChangesPermitted() != 1) return 0;
        // The permission check sets its own error, so it is reset again once changes are allowed.
        lastError_ = ErrorNone;
        // Key 0 is the header version; keys 1 to LastSettableKey index InfoKeyNames.
        if (key < 0 || key > LastSettableKey) {
            lastError_ = ErrorBadKey;
            return 0;
        }
        if (key == 0) {
            if (IsVersionText(value)) currentDocument_->SetVersion(value);
        } else {
            // An empty text is stored as such: the entry stays.
            currentDocument_->SetInfoText(InfoKeyNames[static_cast<size_t>(key)], wide);
        }
        // The answer is what the document now holds, not what was asked for.
        return Utf8ToWide(GetInfoEntry(key)) == wide ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t ZUvuviZOR::CheckChangesPermitted() {
    lastError_ = ErrorNone;
    try {
        if (currentDocument_->ChangesPermitted()) return 1;
        const bool opened = currentDocument_->EncryptionState() == 1 &&
                            !currentDocument_->VerifiedPassword().empty();
        // ErrorNotPermitted means a password opened the document but it forbids changes; any other
        // refusal reports ErrorEncrypted.
        lastError_ = opened ? ErrorNotPermitted : ErrorEncrypted;
        return 0;
    } catch (...) {
        return 0;
    }
}

std::string ZUvuviZOR::GetInfoEntry(int32_t key) {
    lastError_ = ErrorNone;
    try {
        // Key 0 reads the header version as ASCII text. Other keys are checked against every index
        // of InfoKeyNames, while setting is bounded by LastSettableKey.
        if (key == 0) return WideToUtf8(DecodeAsciiText(currentDocument_->HeaderVersion));
        if (key < 0 || key >= static_cast<int32_t>(InfoKeyNames.size())) return {};
        return WideToUtf8(currentDocument_->GetInfoText(InfoKeyNames[static_cast<size_t>(key)]));
    } catch (...) {
        return {};
    }
}

namespace {

bool IsUsableKey(std::string_view key) {
    // A key has to be non-empty and free of NUL bytes.
    return !key.empty() && key.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> ZUvuviZOR::InfoEntryNames() {
    lastError_ = ErrorNone;
    try {
        return currentDocument_->InfoNames();
    } catch (...) {
        return {};
    }
}

std::string ZUvuviZOR::GetInfoEntryNamed(std::string_view key) {
    lastError_ = ErrorNone;
    try {
        // Reading must not give the document an Info dictionary it did not have.
        if (!IsUsableKey(key) || !currentDocument_->HasInfo(key)) return {};
        return WideToUtf8(currentDocument_->GetInfoText(key));
    } catch (...) {
        return {};
    }
}

bool ZUvuviZOR::HasInfoEntry(std::string_view key) {
    lastError_ = ErrorNone;
    try {
        return IsUsableKey(key) && currentDocument_->HasInfo(key);
    } catch (...) {
        return false;
    }
}

int32_t ZUvuviZOR::SetInfoEntryNamed(std::string_view key, std::string_view value) {
    lastError_ = ErrorNone;
    try {
        const std::u16string wide = DecodeUtf8OrUtf16(value);
        if (CheckChangesPermitted() != 1) return 0;
        if (!IsUsableKey(key)) {
            lastError_ = ErrorBadKey;
            return 0;
        }
        currentDocument_->SetInfoText(key, wide);
        // Success is judged by reading the entry back and comparing it as UTF-16.
        return Utf8ToWide(GetInfoEntryNamed(key)) == wide ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t ZUvuviZOR::RemoveInfoEntry(std::string_view key) {
    lastError_ = ErrorNone;
    try {
        if (CheckChangesPermitted() != 1) return 0;
        if (!IsUsableKey(key)) {
            lastError_ = ErrorBadKey;
            return 0;
        }
        // Success needs RemoveInfo to report true and the key to be gone afterwards.
        return currentDocument_->RemoveInfo(key) && !currentDocument_->HasInfo(key) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void ZUvuviZOR::SetXmpValues(const TXmpValues& values) {
    // The values take effect only at the next save, through StampBeforeSave.
    xmpValues_ = values;
}

std::string ZUvuviZOR::EncodeUnicodeText(std::u16string_view text) {
    try {
        return EncodeTextString(text);
    } catch (...) {
        return {};
    }
}

// ---------------------------------------------------------------------------------------
// Fonts

TPDFFont* ZUvuviZOR::AddEastAsianFont(int32_t id) {
    try {
        TPDFPageTree* tree = CurrentTree();
        // Ids 1 to 4 are accepted. The new font is selected, but a failed selection is not
        // reported: the font is still returned.
        if (tree == nullptr || id < 1 || id > 4) return nullptr;
        TPDFFont* font = tree->NewEastAsianFont(id);
        if (font != nullptr) SelectDocFont(font);
        return font;
    } catch (...) {
        return nullptr;
    }
}

TPDFFont* ZUvuviZOR::AddStandardFontById(int32_t index) {
    try {
        TPDFPageTree* tree = CurrentTree();
        if (tree == nullptr || index < 0 || index >= static_cast<int32_t>(StandardFontNames.size()))
            return nullptr;
        TPDFFont* font = tree->NewStandardFont(index);
        if (font != nullptr) SelectDocFont(font);
        return font;
    } catch (...) {
        return nullptr;
    }
}

int32_t ZUvuviZOR::SelectDocFont(TPDFFont* font) {
    try {
        TPDFPageTree* tree = CurrentTree();
        if (tree == nullptr || !tree->SelectFont(font)) return 0;
        // The current font changes only when the tree accepts the font.
        currentFont_ = font;
        return 1;
    } catch (...) {
        return 0;
    }
}

void ZUvuviZOR::EnsureCurrentFont() {
    try {
        TPDFPageTree* tree = CurrentTree();
        if (currentFont_ == nullptr || tree == nullptr || tree->Fonts().empty()) {
            // Standard font 4 is the fallback when there is no current font or the tree holds no
            // fonts.
            AddStandardFontById(4);
        }
    } catch (...) {
    }
}

int32_t ZUvuviZOR::SetCurrentFontSize(double size) {
    try {
        EnsureCurrentFont();
        TPDFPageTree* tree = CurrentTree();
        if (currentFont_ == nullptr || tree == nullptr) return 0;
        tree->Painter().SetFont(currentFont_, size);
        return 1;
    } catch (...) {
        return 0;
    }
}

double ZUvuviZOR::CurrentFontSize() {
    TPDFPageTree* tree = CurrentTree();
    // No exception handling here; with no tree the size is 0.
    return tree != nullptr ? tree->Painter().FontSize() : 0;
}

// ---------------------------------------------------------------------------------------
// Selection

int32_t ZUvuviZOR::ActivateDocument(TPDFDocument* document) {
    try {
        const bool ours = std::any_of(documents_.begin(), documents_.end(),
                                      [document](const auto& d) { return d.get() == document; });
        // Only a document held in documents_ can become current. Null or a foreign pointer answers
        // 0 and leaves the selection as it was.
        if (document == nullptr || !ours) return 0;
        currentDocument_ = document;
        currentPage_ = nullptr;
        // Page and font are cleared first so nothing from the previous document is left; the
        // tree's first font then becomes current.
        currentFont_ = nullptr;
        TPDFPageTree* tree = CurrentTree();
        if (tree == nullptr) return 1;
        if (!tree->Fonts().empty()) currentFont_ = tree->Fonts().front().get();
        // The tree's current page is what drawing acts on; keep the two the same page.
        if (tree->PageLoaded() && tree->CurrentPageNumber() == 1) {
            currentPage_ = tree->CurrentPage();
        } else if (tree->PageCount() > 0) {
            ActivatePage(1);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t ZUvuviZOR::ActivatePage(int32_t n) {
    try {
        TPDFPageTree* tree = CurrentTree();
        if (tree == nullptr) return 0;
        // Documents in encryption state 1 notify the tree before the page is changed.
        if (currentDocument_->EncryptionState() == 1) tree->NotifyLastPage();
        // The size is read before selecting, since the new painter starts fresh, and is applied
        // again after the font.
        const double size = CurrentFontSize();
        tree->SelectPage(n);
        currentPage_ = tree->PageLoaded() ? tree->CurrentPage() : nullptr;
        // Selecting a page starts a fresh painter; the font and its size carry over.
        if (currentFont_ != nullptr) SelectDocFont(currentFont_);
        if (size > 0) SetCurrentFontSize(size);
        // The answer is 1 only when the tree ends up with page n loaded; landing on another page
        // or none gives 0.
        return tree->PageLoaded() && tree->CurrentPageNumber() == n ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Direct access

DOvuzuRIVEzid* ZUvuviZOR::OpenDirectFromStream(std::string_view bytes, std::string_view password) {
    try {
        auto link = std::make_unique<DOvuzuRIVEzid>(bytes, password);
        // A link that fails to open is dropped, and only its problem text reaches lastError_.
        if (!link->Okay()) {
            lastError_ = DirectErrorCode(link->Problem(), lastError_);
            return nullptr;
        }
        directLinks_.push_back(std::move(link));
        return directLinks_.back().get();
    } catch (...) {
        // An exception while opening always reports ErrorCouldNotOpen.
        lastError_ = ErrorCouldNotOpen;
        return nullptr;
    }
}

DOvuzuRIVEzid* ZUvuviZOR::CheckDirectLink(const DOvuzuRIVEzid* link) const {
    // Membership alone decides: only links this instance made are ever touched.
    if (link == nullptr) return nullptr;
    // A linear search over the links held, comparing raw pointers.
    for (const auto& held : directLinks_) {
        if (held.get() == link) return held.get();
    }
    return nullptr;
}

int32_t ZUvuviZOR::DirectPageCount(const DOvuzuRIVEzid* link) {
    try {
        DOvuzuRIVEzid* held = CheckDirectLink(link);
        // A link this instance does not hold answers 0, the same as a document with no pages.
        return held != nullptr ? held->PageCount() : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace pdf
