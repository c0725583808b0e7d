#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZEPageTree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "RorevUZEDigest.h"
#include "RorevUZEExtra.h"
#include "RorevUZELimits.h"
#include "RorevUZERepair.h"
#include "RorevUZESyntax.h"
#include "RorevUZEXRef.h"

namespace pdf {

namespace {

// Bytes per object of a large file, about, to size its tables before they are read; and
// objects a change may add.
constexpr int64_t BytesPerTableGuess = 256;
constexpr size_t AddedObjectsRoom = 64;

// A file that reports far more cross-reference entries than its size can hold is hostile;
// the load stops instead of building a table in proportion to the claims.
struct TLoadLimitError : std::runtime_error {
    TLoadLimitError() : std::runtime_error("cross-reference data exceeds what the file can hold") {}
};

inline bool IsNumberChar(char c) {
    return IsPdfDigit(c) || c == '.';
}

// Digits only, as int64; anything else (a point, nothing, overflow) gives 0.
int64_t WholeNumber(std::string_view run) {
    if (run.empty()) return 0;
    int64_t value = 0;
    auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (error != std::errc() || end != run.data() + run.size()) return 0;
    return value;
}

// Drops bytes up to the first digit or point (keeping at least one byte), then takes the run
// of digits and points as a number.
int64_t TakeHeaderNumber(std::string_view& text) {
    while (text.size() > 1 && !IsNumberChar(text.front()))
        text.remove_prefix(1);
    size_t run = 0;
    while (run < text.size() && IsNumberChar(text[run]))
        ++run;
    int64_t value = WholeNumber(text.substr(0, run));
    text.remove_prefix(run);
    return value;
}

int64_t RoundToInteger(double value) {
    if (!std::isfinite(value)) return 0;
    double rounded = std::nearbyint(value);
    if (rounded >= 9.2e18 || rounded <= -9.2e18) return 0;
    return static_cast<int64_t>(rounded);
}

// A number token, as the parser delimits one, taken as an integer.
bool ReadIntegerToken(std::string_view text, size_t& pos, int64_t& value) {
    const size_t start = pos;
    if (pos >= text.size()) return false;
    const char c = text[pos];
    if (c != '-' && c != '.' && !IsPdfDigit(c)) return false;
    pos = NumberTokenEnd(text, pos);
    const std::string_view token = text.substr(start, pos - start);
    const bool point = token.find('.') != std::string_view::npos;
    if (!point) {
        value = token == "-" ? 0 : WholeNumber(token.front() == '-' ? token.substr(1) : token);
        if (token.front() == '-') value = -value;
        return true;
    }
    double d = 0;
    std::string fixed;
    if (token.front() == '-') fixed += '-';
    std::string_view digits = token.front() == '-' ? token.substr(1) : token;
    if (digits.empty() || digits.front() == '.') fixed += '0';
    fixed += digits;
    if (fixed.back() == '.') fixed += '0';
    auto [end, error] = std::from_chars(fixed.data(), fixed.data() + fixed.size(), d);
    value = (error == std::errc() && end == fixed.data() + fixed.size()) ? RoundToInteger(d) : 0;
    return true;
}

// The header of an object stream: numbers up to the first thing that is not one, at most
// `wanted` of them.
std::vector<int64_t> ReadOffsetTable(std::string_view text, int64_t wanted) {
    std::vector<int64_t> numbers;
    size_t pos = 0;
    while (static_cast<int64_t>(numbers.size()) < wanted) {
        pos = SkipBlanksAndComments(text, pos);
        int64_t value = 0;
        if (!ReadIntegerToken(text, pos, value)) break;
        numbers.push_back(value);
    }
    return numbers;
}

// A value's text as a number: the same number later means the value was not changed. A
// stream's data is taken apart from its dictionary, so it is not copied to be measured.
uint64_t Fingerprint(const TPDFObject* value) {
    if (value == nullptr) return 0;
    const std::hash<std::string_view> hash;
    if (auto* stream = As<TPDFStream>(value)) {
        const std::string dictionary =
            stream->Dictionary != nullptr ? stream->Dictionary->WriteText() : std::string();
        return (hash(dictionary) * 0x9E3779B97F4A7C15u) ^ hash(stream->RawData) ^ 1u;
    }
    return hash(value->WriteText());
}

// Length of the data that runs from `start` up to the "endstream" at `stop`, without the
// line end written before the keyword.
size_t DataUpTo(std::string_view text, size_t start, size_t stop) {
    size_t end = stop;
    if (end > start && text[end - 1] == '\n') --end;
    if (end > start && text[end - 1] == '\r') --end;
    return end - start;
}

// Where the stream data of an object body lies: `valueEnd` is the index right after the
// body's dictionary. The data are delimited as readers do: by Length where "endstream"
// follows it; a Length that is too small or too large gives way to the "endstream" that is
// there; where no "endstream" is found at all (misspelt, cut, missing) a Length that fits
// and ends where the object does still gives the data. False when the body holds no stream or its
// data cannot be delimited; the writer then refuses to write the object rather than lose its data.
bool FindStreamData(std::string_view text, size_t valueEnd, TPDFDictionary& dictionary,
                    TPDFDocument& document, size_t& start, size_t& length) {
    constexpr std::string_view StreamKeyword = "stream";
    constexpr std::string_view EndKeyword = "endstream";
    const size_t n = text.size();
    if (valueEnd > n) return false;
    const size_t keyword = text.find(StreamKeyword, valueEnd);
    if (keyword == std::string_view::npos) return false;
    // The object ended before any "stream": what follows belongs to something else.
    const size_t objectEnd = text.find("endobj", valueEnd);
    if (objectEnd != std::string_view::npos && objectEnd < keyword) return false;
    size_t p = keyword + StreamKeyword.size();
    while (p < n && (text[p] == '\0' || text[p] == '\t' || text[p] == '\f' || text[p] == ' '))
        ++p;
    // The line end is the rule; a file without one still has its data right after the
    // keyword, as readers take it.
    if (p < n && text[p] == '\r') {
        ++p;
        if (p < n && text[p] == '\n') ++p;
    } else if (p < n && text[p] == '\n') {
        ++p;
    }
    start = p;

    std::optional<size_t> declared;
    TPDFObject* lengthValue = dictionary.GetValue("Length", false);
    if (auto* ref = As<TPDFIndRef>(lengthValue)) {
        TPDFIndObj* entry = document.FindObject(ref->ObjectNumber);
        lengthValue = entry != nullptr ? entry->ObjectValue() : nullptr;
    }
    if (auto* number = As<TPDFNumeric>(lengthValue)) {
        const int64_t value = number->AsInteger();
        if (value >= 0 && static_cast<uint64_t>(value) <= n - start)
            declared = static_cast<size_t>(value);
    }
    if (declared) {
        size_t q = start + *declared;
        if (q < n && (text[q] == '\0' || text[q] == '\t' || text[q] == '\f' || text[q] == ' ')) ++q;
        if (q < n && text[q] == '\r') ++q;
        if (q < n && text[q] == '\n') ++q;
        const size_t end = text.find(EndKeyword, q);
        if (end == q) {
            length = *declared;
            return true;
        }
        // Too small: the data run on up to the keyword.
        if (end != std::string_view::npos) {
            length = DataUpTo(text, start, end);
            return true;
        }
    }
    // Too large, or no Length: up to the keyword.
    const size_t end = text.find(EndKeyword, start);
    if (end != std::string_view::npos) {
        length = DataUpTo(text, start, end);
        return true;
    }
    // No "endstream" at all: the declared data count only where the object ends right after
    // them (a misspelt or cut keyword, or "endobj"); else the Length cannot be trusted either.
    if (!declared) return false;
    size_t q = start + *declared;
    while (q < n && IsPdfWhite(text[q]))
        ++q;
    if (q < n) {
        const std::string_view next = text.substr(q, 3);
        if (next.size() < 3 || (next[0] | 0x20) != 'e' || (next[1] | 0x20) != 'n' ||
            (next[2] | 0x20) != 'd')
            return false;
    }
    length = *declared;
    return true;
}

// The value of an object body; a dictionary followed by stream data becomes a stream.
TPDFObject* ParseBody(std::string_view body, TPDFDocument& document, TParseRefusal& refusal) {
    TPDFStructure& pool = document.Structure;
    size_t consumed = 0;
    TPDFObject* value = pool.ParseObject(body, consumed);
    refusal = pool.LastRefusal();
    auto* dictionary = As<TPDFDictionary>(value);
    if (dictionary == nullptr) return value;
    size_t start = 0;
    size_t length = 0;
    if (!FindStreamData(body, consumed, *dictionary, document, start, length)) return value;
    TPDFStream* stream = pool.NewStreamWith(dictionary, {});
    stream->SetRawData(std::string(body.substr(start, length)));
    return stream;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TPDFObjectStream

bool TPDFObjectStream::Member(int64_t k, int64_t& number, std::string_view& body) const {
    const int64_t count = MemberCount;
    const auto& table = OffsetTable;
    if (FirstOffset <= 0 || count <= 0 || k < 0 || k >= count ||
        static_cast<int64_t>(table.size()) / 2 < count) {
        return false;
    }
    number = table[static_cast<size_t>(2 * k)];
    const int64_t offset = table[static_cast<size_t>(2 * k + 1)];
    const auto dataSize = static_cast<int64_t>(ContainerData.size());
    const int64_t end = k < count - 1 ? table[static_cast<size_t>(2 * k + 3)] : dataSize;
    if (offset < 0 || offset > dataSize || FirstOffset > dataSize - offset) {
        body = {};
        return true;
    }
    const int64_t start = FirstOffset + offset;
    const int64_t length = std::clamp<int64_t>(end - offset, 0, dataSize - start);
    body = std::string_view(ContainerData)
               .substr(static_cast<size_t>(start), static_cast<size_t>(length));
    return true;
}

// ---------------------------------------------------------------------------------------
// TPDFIndObj

TPDFObject* TPDFIndObj::ObjectValue() {
    if (!Parsed) ParseIndirectObject();
    return Value;
}

std::string_view TPDFIndObj::SourceView() const {
    if (Compressed || SourceOffset <= 0 || SourceLength <= 0) return {};
    std::string_view source = Document.SourceText;
    if (static_cast<uint64_t>(SourceOffset) >= source.size()) return {};
    return source.substr(static_cast<size_t>(SourceOffset), static_cast<size_t>(SourceLength));
}

std::string TPDFIndObj::ObjectSourceText() {
    if (!Compressed) return std::string(SourceView());
    std::string text = std::to_string(ObjectNumber) + " " + std::to_string(Generation) + " obj\r";
    std::shared_ptr<const TPDFObjectStream> holder;
    std::string_view body;
    if (Document.ReadMember(*this, holder, body) == TPDFDocument::MemberRead::Found) {
        text += body;
    } else {
        text += "null\rendobj";
    }
    return text;
}

void TPDFIndObj::DecryptIndirectObject() {
    if (!Document.Security) return;
    if (Decrypted || fingerprintFinal_ || CreatedInMemory) {
        Document.Security->DecryptIndirectObject(*this);
        return;
    }
    ObjectValue();
    const bool unchanged = Parsed && !Changed();
    Document.Security->DecryptIndirectObject(*this);
    if (!Decrypted || !Parsed) return;
    if (unchanged) {
        TakeFingerprint();
    } else {
        changedEncrypted_ = true;
    }
    fingerprintFinal_ = true;
}

void TPDFIndObj::TakeFingerprint() {
    sourceFingerprint_ = Fingerprint(Value);
}

bool TPDFIndObj::Changed() const {
    if (CreatedInMemory || changedEncrypted_) return true;
    return Parsed && Fingerprint(Value) != sourceFingerprint_;
}

bool TPDFIndObj::TakeObjectHeader(std::string_view& text) const {
    const int64_t number = TakeHeaderNumber(text);
    const int64_t generation = TakeHeaderNumber(text);
    if (number != ObjectNumber || generation != Generation) return false;
    while (text.size() > 1 && IsPdfWhite(text.front()))
        text.remove_prefix(1);
    std::string_view keyword;
    if (text.starts_with("obj<<") || text.starts_with("obj[") || text.starts_with("obj/")) {
        keyword = text.substr(0, 3);
    } else {
        size_t white = 0;
        while (white < text.size() && !IsPdfWhite(text[white]))
            ++white;
        if (white < text.size()) keyword = text.substr(0, white);
    }
    if (keyword != "obj") return false;
    text.remove_prefix(keyword.size());
    while (!text.empty() && IsPdfWhite(text.front()))
        text.remove_prefix(1);
    return true;
}

bool TPDFIndObj::HasObjectHeader() const {
    std::string_view text = SourceView();
    return TakeObjectHeader(text);
}

void TPDFIndObj::ParseIndirectObject() {
    TPDFDocument& document = Document;
    // A reference back into an object that is being parsed reads as unresolved, and so does
    // one reached through too many nested parses.
    if (parsing_ || document.parseDepth_ >= MaxParseDepth) return;
    struct Guard {
        TPDFIndObj& entry;
        explicit Guard(TPDFIndObj& e) : entry(e) {
            entry.parsing_ = true;
            ++entry.Document.parseDepth_;
        }
        ~Guard() {
            entry.parsing_ = false;
            --entry.Document.parseDepth_;
        }
    } guard(*this);

    TPDFStructure& pool = document.Structure;
    TPDFObject* previous = Value;
    // A placeholder left while the container could not be decrypted yet stays in the pool:
    // something may still point at it.
    const bool previousIsPlaceholder = !Parsed && previous != nullptr;
    if (previous != nullptr && !previousIsPlaceholder) document.DropObjectStream(ObjectNumber);
    Parsed = true;
    Value = nullptr;
    ContainerUnreadable = false;
    Refusal = TParseRefusal::None;

    TPDFObject* result = nullptr;
    if (Compressed) {
        Decrypted = true;
        std::shared_ptr<const TPDFObjectStream> holder;
        std::string_view body;
        switch (document.ReadMember(*this, holder, body)) {
            case TPDFDocument::MemberRead::Found:
                result = ParseBody(body, document, Refusal);
                break;
            case TPDFDocument::MemberRead::ContainerMissing:
                break;
            case TPDFDocument::MemberRead::Unreadable:
                ContainerUnreadable = true;
                break;
            case TPDFDocument::MemberRead::NotYet:
                // Tried again once the container can be decrypted.
                ContainerUnreadable = true;
                Parsed = false;
                if (previousIsPlaceholder) result = previous;
                break;
        }
    } else {
        std::string_view text = SourceView();
        const char* start = text.data();
        if (auto known = document.refusedTexts_.find(start);
            start != nullptr && known != document.refusedTexts_.end()) {
            Refusal = known->second;
        } else if (TakeObjectHeader(text)) {
            result = ParseBody(text, document, Refusal);
            if (Refusal != TParseRefusal::None) document.refusedTexts_.emplace(start, Refusal);
        }
    }
    if (result == nullptr) result = pool.NewNull();
    result->MarkIndirect(ObjectNumber, Generation);
    Value = result;
    if (Parsed) {
        TakeFingerprint();
        changedEncrypted_ = false;
        // A plain object of an encrypted file is read encrypted; its fingerprint is taken
        // again once it is decrypted. Members come out of a decrypted container.
        fingerprintFinal_ = Compressed || Decrypted || document.Trailer == nullptr ||
                            document.Trailer->IndexOfKey("Encrypt") < 0;
    }
    if (previous != nullptr && previous != result && !previousIsPlaceholder) previous->Release();
}

// ---------------------------------------------------------------------------------------
// TPDFDocument: life cycle

TPDFDocument::TPDFDocument() {
    Structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
        return ResolveReference(number);
    };
    Structure.OnRegisterObject = [this](TPDFStructure*, TPDFObject* value) {
        TPDFIndObj* entry = AddObject(value);
        return std::make_pair(entry->ObjectNumber, entry->Generation);
    };
    LoadPassword.assign(NoPasswordMarker);
    AttachStandardSecurity(*this);
    AttachPageTree(*this);
    ResetDocument();
}

TPDFDocument::~TPDFDocument() {
    // The page tree and the handler may point into the pool; they go first.
    PageTree.reset();
    Security.reset();
    streamCaches_.clear();
    ObjectList.clear();
}

void TPDFDocument::ClearLoadState() {
    if (PageTree) PageTree->Rebuild(nullptr);
    if (Security) Security->Reset();
    streamCaches_.clear();
    cacheOrder_.clear();
    cachedBytes_ = 0;
    ObjectList.clear();
    index_.clear();
    EntryTable.clear();
    SeenNumbers.Clear();
    SectionOffsets.clear();
    failedSections_.clear();
    entryEvents_ = 0;
    Linearized = false;
    Repaired = false;
    repairScan_.reset();
    savePlacesChecked_ = false;
    pagesLocked_ = false;
    Structure.Clear();
    Structure.SetParseAllowance(DocumentParseFloor +
                                DocumentParsePerByte * static_cast<int64_t>(SourceText.size()));
    Trailer = Structure.NewDictionary();
}

void TPDFDocument::ResetDocument() {
    ClearLoadState();
    refusedTexts_.clear();
    SourceText.Clear();
}

bool TPDFDocument::ReadDocumentStream(std::istream& stream) {
    return ReadDocumentBytes(TPDFSource::ReadAll(stream));
}

bool TPDFDocument::ReadDocumentBytes(std::string bytes) {
    return ReadDocumentSource(TPDFSourceText(TPDFSource::FromBytes(std::move(bytes))));
}

bool TPDFDocument::ReadDocumentSource(TPDFSourceText source, TLoadDepth depth) {
    NoPageTree = false;
    PasswordRefused = false;
    LoadRefusal.clear();
    bool ok = false;
    try {
        ResetDocument();
        SourceText = std::move(source);
        Structure.SetParseAllowance(DocumentParseFloor +
                                    DocumentParsePerByte * static_cast<int64_t>(SourceText.size()));
        loadDepth_ = depth;
        ok = LoadSource();
        if (ok) LoadRefusal.clear();
        PasswordRefused = EncryptionState() == 1 && VerifiedPassword().empty();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        try {
            ResetDocument();
        } catch (...) {
        }
    }
    try {
        VerifyOpenPassword();
    } catch (...) {
    }
    return ok;
}

bool TPDFDocument::LoadSource() {
    if (ParseThroughTable()) return true;
    // Leading garbage: offsets that count from the header read once the garbage is cut off.
    // Only a header within the first bytes counts; a "%PDF-" further on may be a document
    // embedded in this one.
    size_t header = std::string_view(SourceText).substr(0, HeaderSearchWindow).find("%PDF-");
    if (header != std::string_view::npos && header != 0) {
        ClearLoadState();
        SourceText.RemovePrefix(header);
        if (ParseThroughTable()) return true;
    }
    // The table does not lead to the pages: it is rebuilt from the objects in the file. Pages
    // locked in an object stream whose key is not known stay locked whatever the table.
    if (pagesLocked_) return false;
    ClearLoadState();
    // A file whose header line was dropped is read behind a header of its own; the scan finds
    // its objects where they now lie.
    if (StartsWithObjectHeader(SourceText)) {
        std::string bytes(SubstituteHeader);
        bytes += std::string_view(SourceText);
        SourceText = std::move(bytes);
    }
    return LoadThroughScan();
}

bool TPDFDocument::ParseThroughTable() {
    try {
        return ParseDocument();
    } catch (const TLoadLimitError&) {
        return false;
    }
}

bool TPDFDocument::ParseDocument() {
    if (!ReadHeader()) return false;
    if (!ReadCrossReference()) return false;
    return OpenPageTree(true);
}

bool TPDFDocument::OpenPageTree(bool checkPath) {
    // The passwords are tried before any object is parsed, so the object streams the load
    // touches are decrypted when one verifies.
    VerifyOpenPassword();
    NoPageTree = false;
    // A catalog written straight into the trailer becomes an object of its own, as a save
    // writes it: some readers take Root only as a reference.
    if (auto* direct = As<TPDFDictionary>(Trailer->GetValue("Root", false))) {
        TPDFIndObj* entry = AddObject(direct);
        Trailer->SetValue("Root", Structure.NewIndRef(entry->ObjectNumber, entry->Generation));
    }
    TPDFDictionary* pages = PagesDictionary();
    if (pages == nullptr) {
        NoPageTree = true;
        auto locked = [this](const TPDFObject* value) {
            auto* ref = As<TPDFIndRef>(value);
            const TPDFIndObj* entry = ref != nullptr ? FindObject(ref->ObjectNumber) : nullptr;
            return entry != nullptr && entry->Compressed && !entry->Parsed &&
                   entry->ContainerUnreadable;
        };
        auto* catalog = As<TPDFDictionary>(Trailer->GetValue("Root", true));
        pagesLocked_ = locked(Trailer->GetValue("Root", false)) ||
                       (catalog != nullptr && locked(catalog->GetValue("Pages", false)));
        // The catalog or the tree's root that the parser refused says why, whatever a repair
        // finds later.
        for (const TPDFObject* held :
             {Trailer->GetValue("Root", false),
              catalog != nullptr ? catalog->GetValue("Pages", false) : nullptr}) {
            auto* ref = As<TPDFIndRef>(held);
            const TPDFIndObj* entry = ref != nullptr ? FindObject(ref->ObjectNumber) : nullptr;
            if (entry != nullptr && entry->Refusal != TParseRefusal::None) {
                LoadRefusal = RefusedObjectText(*entry);
                break;
            }
        }
        return false;
    }
    if (checkPath && !LoadPathIntact(*pages)) return false;
    if (PageTree && loadDepth_ == TLoadDepth::Full) PageTree->Rebuild(pages);
    CheckLinearization();
    return true;
}

bool TPDFDocument::LoadPathIntact(TPDFDictionary& pages) {
    // Only the objects the load reads anyway are looked at: the catalog, the root node, the
    // nodes down to the first page, its contents (which the page tree rewrites) and the Info
    // dictionary. A missing Info or content stream is no sign of damage. An object whose text
    // stops before its "endobj" was cut short by a wrong offset of another.
    auto placed = [this](const TPDFObject* value, bool required) {
        auto* ref = As<TPDFIndRef>(value);
        if (ref == nullptr) return true;
        const TPDFIndObj* entry = FindObject(ref->ObjectNumber);
        if (entry == nullptr) return !required;
        if (Misplaced(*entry)) return false;
        return entry->Compressed || entry->CreatedInMemory ||
               entry->SourceView().rfind("endobj") != std::string_view::npos;
    };
    if (!placed(Trailer->GetValue("Root", false), true) ||
        !placed(CatalogDictionary()->GetValue("Pages", false), true) ||
        !placed(Trailer->GetValue("Info", false), false)) {
        return false;
    }
    TPDFDictionary* node = &pages;
    for (int depth = 0; depth < MaxFirstPageDepth && node != nullptr; ++depth) {
        auto* kids = As<TPDFArray>(node->GetValue("Kids", true));
        if (kids == nullptr || kids->Count() == 0) break;
        TPDFObject* first = kids->ItemAt(0);
        if (!placed(first, true)) return false;
        if (auto* ref = As<TPDFIndRef>(first)) first = ResolveReference(ref->ObjectNumber);
        node = As<TPDFDictionary>(first);
    }
    if (node == nullptr) return true;
    TPDFObject* contents = node->GetValue("Contents", false);
    if (!placed(contents, false)) return false;
    if (auto* array = As<TPDFArray>(node->GetValue("Contents", true))) {
        for (TPDFObject* item : array->Items) {
            if (!placed(item, false)) return false;
        }
    }
    return true;
}

bool TPDFDocument::Misplaced(const TPDFIndObj& entry) const {
    if (entry.Compressed || entry.CreatedInMemory || entry.SourceLength <= 0) return false;
    // A value read from text that was not the object is a null placeholder; any other value
    // was set since and stays.
    if (entry.Parsed && As<TPDFNull>(entry.Value) == nullptr) return false;
    return !entry.HasObjectHeader();
}

bool TPDFDocument::LoadThroughScan() {
    NoPageTree = false;
    if (!ReadHeader()) return false;
    auto scan = std::make_unique<TRepairScan>(ScanForObjects(SourceText));
    if (scan->Entries.empty()) return false;
    Trailer = As<TPDFDictionary>(Structure.ParseObject(RepairTrailerText(*scan)));
    if (Trailer == nullptr) Trailer = Structure.NewDictionary();
    InstallScannedObjects(*scan, {});
    Repaired = true;
    // Object streams are decoded with the key a password gives, when one does.
    VerifyOpenPassword();
    IndexScannedStreams(std::move(scan));
    // Without a catalog the scan found nothing to load.
    if (As<TPDFDictionary>(Trailer->GetValue("Root", true)) == nullptr) return false;
    return OpenPageTree(false);
}

void TPDFDocument::InstallScannedObjects(const TRepairScan& scan, std::vector<TEntryPtr> kept) {
    std::unordered_set<int32_t> keptNumbers;
    for (const auto& entry : kept)
        keptNumbers.insert(entry->ObjectNumber);
    ObjectList.clear();
    ObjectList.reserve(scan.Entries.size() + kept.size());
    EntryTable.clear();
    for (const TRepairEntry& found : scan.Entries) {
        // The header of an object never starts the file, which starts with the file's own.
        if (found.Compressed || found.Offset <= 0 || keptNumbers.count(found.ObjectNumber) != 0)
            continue;
        auto entry = NewEntry();
        entry->ObjectNumber = found.ObjectNumber;
        entry->Generation = found.Generation;
        entry->SourceOffset = found.Offset;
        entry->SourceLength = std::max<int64_t>(found.End - found.Offset, 0);
        EntryTable.push_back(
            {found.ObjectNumber, found.Generation, found.Offset, true, 0, 0, false});
        ObjectList.push_back(std::move(entry));
    }
    for (auto& entry : kept)
        ObjectList.push_back(std::move(entry));
    RebuildObjectIndex();
}

void TPDFDocument::IndexScannedStreams(std::unique_ptr<TRepairScan> scan) {
    IndexObjectStreams(
        *scan, [this](const TRepairEntry& container) { return ScannedStreamMembers(container); });
    bool added = false;
    for (const TRepairEntry& found : scan->Entries) {
        if (!found.Compressed) continue;
        if (TPDFIndObj* existing = FindObject(found.ObjectNumber)) {
            // A member placed by an earlier pass moves to a later object stream that holds it.
            if (existing->Compressed && !existing->Parsed) {
                existing->ContainerNumber = found.ContainerNumber;
                existing->IndexInContainer = found.IndexInContainer;
            }
            continue;
        }
        auto entry = NewEntry();
        entry->ObjectNumber = found.ObjectNumber;
        entry->Compressed = true;
        entry->ContainerNumber = found.ContainerNumber;
        entry->IndexInContainer = found.IndexInContainer;
        EntryTable.push_back(
            {found.ObjectNumber, 0, 0, true, found.ContainerNumber, found.IndexInContainer, true});
        ObjectList.push_back(std::move(entry));
        added = true;
    }
    if (added) RebuildObjectIndex();
    int32_t number = 0;
    int32_t generation = 0;
    if (Trailer->IndexOfKey("Root") < 0 && RepairCatalog(*scan, number, generation)) {
        Trailer->SetValue("Root", Structure.NewIndRef(number, generation));
    }
    if (HasDeferredStreams(*scan)) {
        repairScan_ = std::move(scan);
    } else {
        repairScan_.reset();
    }
}

TRepairMembers TPDFDocument::ScannedStreamMembers(const TRepairEntry& container) {
    TRepairMembers members;
    std::shared_ptr<const TPDFObjectStream> holder;
    switch (OpenObjectStream(container.ObjectNumber, nullptr, holder)) {
        case MemberRead::Found:
            break;
        case MemberRead::NotYet:
            members.Deferred = true;
            return members;
        default:
            return members;
    }
    members.DecodedBytes = static_cast<int64_t>(holder->ContainerData.size());
    int64_t number = 0;
    std::string_view body;
    for (int64_t k = 0; holder->Member(k, number, body); ++k)
        members.Members.emplace_back(number, body);
    members.Keep = holder;
    return members;
}

void TPDFDocument::RepairBeforeSave() {
    auto scan = std::make_unique<TRepairScan>(ScanForObjects(SourceText));
    // What was read (and may have been changed since) or made in memory stays; so does an
    // entry the scan has nothing for. The rest take the places the scan found.
    std::vector<TEntryPtr> kept;
    for (auto& entry : ObjectList) {
        const bool read = entry->CreatedInMemory || (entry->Parsed && !Misplaced(*entry));
        if (read || scan->EntryIndex.count(entry->ObjectNumber) == 0) {
            kept.push_back(std::move(entry));
        }
    }
    InstallScannedObjects(*scan, std::move(kept));
    Repaired = true;
    IndexScannedStreams(std::move(scan));
}

bool TPDFDocument::ReadHeader() {
    std::string_view text = SourceText;
    std::string_view head = text.substr(0, HeaderSearchWindow);
    bool read = false;
    auto readVersion = [&](size_t from) {
        std::string_view window = text.substr(std::min(from, text.size()), 10);
        size_t run = 0;
        while (run < window.size() && IsNumberChar(window[run]))
            ++run;
        std::string_view version = window.substr(0, run);
        if (IsDecimalText(version)) {
            HeaderVersion.assign(version);
            read = true;
        }
    };
    size_t pdf = head.find("%PDF-");
    if (pdf != std::string_view::npos) readVersion(pdf + 5);
    constexpr std::string_view PostScript = "%!PS-Adobe-";
    size_t ps = head.find(PostScript);
    if (ps != std::string_view::npos) {
        size_t after = ps + PostScript.size();
        std::string_view window = text.substr(after, 20);
        size_t mark = window.find("PDF-");
        if (mark != std::string_view::npos) readVersion(after + mark + 4);
    }
    return read;
}

void TPDFDocument::RecordEntry(const TEntryRecord& record) {
    if (!SeenNumbers.Include(static_cast<uint32_t>(record.ObjectNumber))) return;
    EntryTable.push_back(record);
    int64_t limit = std::max<int64_t>(
        MinRecordedEntries, static_cast<int64_t>(SourceText.size()) / BytesPerRecordedEntry);
    if (static_cast<int64_t>(EntryTable.size()) > limit) throw TLoadLimitError();
}

bool TPDFDocument::ReadCrossReference() {
    Trailer = nullptr;
    EntryTable.clear();
    // Room for a table as large as files of this size have, reserved but not touched: a
    // table that grows by copying touches twice the memory it ends with.
    EntryTable.reserve(static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(SourceText.size()) / BytesPerTableGuess + 1024, MinRecordedEntries)));
    const auto size = static_cast<int64_t>(SourceText.size());
    const int64_t eventLimit = std::max(MinEntryEvents, EntryEventsPerByte * size);

    TPDFXRefReader reader(SourceText);
    reader.OnEntry = [this, size, eventLimit](int32_t number, int64_t a, char type, int64_t b) {
        if (++entryEvents_ > eventLimit) throw TLoadLimitError();
        // Object 0 heads the free list. An entry that cannot locate an object defines
        // nothing, so an older definition of the number still counts.
        if (number < 1) return;
        if (type == 'n') {
            if (a <= 0 || a >= size || b < 0 || b > std::numeric_limits<int32_t>::max()) return;
            RecordEntry({number, static_cast<int32_t>(b), a, true, 0, 0, false});
        } else if (type == 'c') {
            if (a <= 0 || a > std::numeric_limits<int32_t>::max() || b < 0) return;
            RecordEntry({number, 0, 0, true, static_cast<int32_t>(a), b, true});
        }
    };
    reader.OnTrailer = [this](const std::string& text) {
        if (Trailer != nullptr) return;
        auto* dictionary = As<TPDFDictionary>(Structure.ParseObject(text));
        if (dictionary == nullptr) return;
        Trailer = dictionary;
        for (std::string_view key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) {
            Trailer->DeleteKey(key);
        }
    };
    reader.OnSection = [this](int64_t offset) {
        if (offset >= 0) {
            SectionOffsets.push_back(offset);
        } else {
            failedSections_.insert(-offset);
        }
    };
    bool result = reader.ReadSection(reader.FindStartXref());
    if (Trailer == nullptr) Trailer = Structure.NewDictionary();

    // A table that numbers its objects from 1 while still listing the free entry 0 first.
    if (!EntryTable.empty() && EntryTable.front().ObjectNumber == 2) {
        const TEntryRecord& first = EntryTable.front();
        auto* sizeValue = As<TPDFNumeric>(Trailer->GetValue("Size", false));
        if (sizeValue != nullptr &&
            sizeValue->AsInteger() == static_cast<int64_t>(EntryTable.size()) + 1 &&
            !first.Compressed && first.Offset + 7 <= size &&
            std::string_view(SourceText).substr(static_cast<size_t>(first.Offset), 7) ==
                "1 0 obj") {
            for (TEntryRecord& record : EntryTable)
                --record.ObjectNumber;
        }
    }
    BuildObjectTable();
    return result;
}

void TPDFDocument::BuildObjectTable() {
    ObjectList.clear();
    // A few more for the objects a change adds, so adding them does not copy the list.
    ObjectList.reserve(EntryTable.size() + AddedObjectsRoom);
    entrySlots_.Reserve(EntryTable.size());
    const auto add = [this](const TEntryRecord& record, int64_t next) {
        if (record.ObjectNumber < 1 || record.Generation < 0) return;
        auto entry = NewEntry();
        entry->ObjectNumber = record.ObjectNumber;
        entry->Generation = record.Generation;
        entry->Compressed = record.Compressed;
        entry->ContainerNumber = record.ContainerNumber;
        entry->IndexInContainer = record.IndexInContainer;
        if (!record.Compressed) {
            entry->SourceOffset = record.Offset;
            entry->SourceLength = std::max<int64_t>(next - record.Offset, 0);
        }
        ObjectList.push_back(std::move(entry));
    };
    // Members of object streams first, in table order; they have no text of their own.
    for (const TEntryRecord& record : EntryTable)
        if (record.Compressed) add(record, 0);

    struct Key {
        int64_t Offset;
        int64_t Tag;  // -1 for a section, else the entry's index
    };
    TLargeVector<Key> keys;
    keys.reserve(SectionOffsets.size() + EntryTable.size());
    for (int64_t offset : SectionOffsets) {
        if (failedSections_.count(offset) == 0) keys.push_back({offset, -1});
    }
    for (size_t i = 0; i < EntryTable.size(); ++i) {
        if (!EntryTable[i].Compressed)
            keys.push_back({EntryTable[i].Offset, static_cast<int64_t>(i)});
    }
    // Most tables list their objects in file order already.
    const auto byOffset = [](const Key& a, const Key& b) {
        return a.Offset != b.Offset ? a.Offset < b.Offset : a.Tag < b.Tag;
    };
    if (!std::is_sorted(keys.begin(), keys.end(), byOffset))
        std::sort(keys.begin(), keys.end(), byOffset);

    const auto size = static_cast<int64_t>(SourceText.size());
    // An object's text runs up to the next larger known offset. Entries that share an offset
    // share the text, so the one whose header matches still reads.
    size_t i = 0;
    while (i < keys.size()) {
        size_t groupEnd = i;
        while (groupEnd < keys.size() && keys[groupEnd].Offset == keys[i].Offset)
            ++groupEnd;
        int64_t next = groupEnd < keys.size() ? std::min(keys[groupEnd].Offset, size) : size;
        for (; i < groupEnd; ++i) {
            if (keys[i].Tag >= 0) add(EntryTable[static_cast<size_t>(keys[i].Tag)], next);
        }
    }
    RebuildObjectIndex();
}

namespace {

// Runs in number order the index merges; more, and it is sorted.
constexpr size_t MostMergedRuns = 16;

}  // namespace

void TPDFDocument::RebuildObjectIndex() {
    index_.clear();
    index_.reserve(ObjectList.size() + AddedObjectsRoom);
    for (size_t i = 0; i < ObjectList.size(); ++i) {
        index_.push_back({ObjectList[i]->ObjectNumber, i});
    }
    const auto byNumber = [](const IndexSlot& a, const IndexSlot& b) {
        return a.Number != b.Number ? a.Number < b.Number : a.Position < b.Position;
    };
    // The list holds a few runs already in number order (the object streams' members, then
    // the plain objects in file order): merging them costs one pass each.
    std::vector<size_t> runs{0};
    for (size_t i = 1; i < index_.size() && runs.size() <= MostMergedRuns; ++i)
        if (byNumber(index_[i], index_[i - 1])) runs.push_back(i);
    if (runs.size() > MostMergedRuns) {
        std::sort(index_.begin(), index_.end(), byNumber);
        return;
    }
    for (size_t k = 1; k < runs.size(); ++k) {
        const auto end = k + 1 < runs.size()
                             ? index_.begin() + static_cast<std::ptrdiff_t>(runs[k + 1])
                             : index_.end();
        std::inplace_merge(index_.begin(), index_.begin() + static_cast<std::ptrdiff_t>(runs[k]),
                           end, byNumber);
    }
}

TPDFIndObj* TPDFDocument::FindObject(int32_t number) const {
    auto it = std::lower_bound(index_.begin(), index_.end(), number,
                               [](const IndexSlot& slot, int32_t n) { return slot.Number < n; });
    if (it == index_.end() || it->Number != number) return nullptr;
    return ObjectList[it->Position].get();
}

TPDFObject* TPDFDocument::ResolveReference(int32_t number) {
    TPDFIndObj* entry = FindObject(number);
    return entry != nullptr ? entry->ObjectValue() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Object streams

void TPDFDocument::DropObjectStream(int32_t number) {
    auto it = streamCaches_.find(number);
    if (it == streamCaches_.end()) return;
    if (it->second.Stream) cachedBytes_ -= it->second.Bytes;
    streamCaches_.erase(it);
}

void TPDFDocument::ForgetObjectStream(int32_t number) {
    auto it = streamCaches_.find(number);
    if (it == streamCaches_.end() || !it->second.Stream) return;
    cachedBytes_ -= it->second.Bytes;
    it->second.Stream.reset();
    it->second.Bytes = 0;
}

std::shared_ptr<const TPDFObjectStream> TPDFDocument::BuildObjectStream(TPDFStream& stream) {
    auto built = std::make_shared<TPDFObjectStream>();
    auto integer = [&](std::string_view key) -> int64_t {
        auto* number = As<TPDFNumeric>(stream.Dictionary->GetValue(key, true));
        return number != nullptr ? number->AsInteger() : 0;
    };
    built->FirstOffset = integer("First");
    built->MemberCount = integer("N");
    built->ContainerData = stream.DecodedData();
    if (built->FirstOffset > 0 && built->MemberCount > 0) {
        auto headerSize = static_cast<size_t>(std::min<uint64_t>(
            static_cast<uint64_t>(built->FirstOffset), built->ContainerData.size()));
        // Two numbers per member; a header has room for at most one number per two bytes.
        int64_t wanted =
            std::min<int64_t>(built->MemberCount, static_cast<int64_t>(headerSize)) * 2;
        built->OffsetTable =
            ReadOffsetTable(std::string_view(built->ContainerData).substr(0, headerSize), wanted);
    }
    return built;
}

TPDFDocument::MemberRead TPDFDocument::ReadMember(TPDFIndObj& entry,
                                                  std::shared_ptr<const TPDFObjectStream>& holder,
                                                  std::string_view& body) {
    const MemberRead opened = OpenObjectStream(entry.ContainerNumber, &entry, holder);
    if (opened != MemberRead::Found) return opened;
    int64_t number = 0;
    if (!holder->Member(entry.IndexInContainer, number, body) || number != entry.ObjectNumber) {
        body = {};
        return MemberRead::Unreadable;
    }
    return MemberRead::Found;
}

TPDFDocument::MemberRead TPDFDocument::OpenObjectStream(
    int32_t number, const TPDFIndObj* reader, std::shared_ptr<const TPDFObjectStream>& holder) {
    TPDFIndObj* container = FindObject(number);
    if (container == nullptr) return MemberRead::ContainerMissing;
    // An object stream inside an object stream (or inside itself) is never followed.
    if (container == reader || container->Compressed) return MemberRead::Unreadable;
    {
        auto it = streamCaches_.find(number);
        if (it != streamCaches_.end()) {
            if (it->second.Failed || it->second.Building) return MemberRead::Unreadable;
            holder = it->second.Stream;
        }
    }
    if (!holder) {
        auto* stream = As<TPDFStream>(container->ObjectValue());
        if (stream == nullptr || stream->Dictionary == nullptr ||
            stream->Dictionary->TypeName() != "ObjStm") {
            return MemberRead::Unreadable;
        }
        if (EncryptionState() == 1) {
            // Decoding encrypted bytes gives nothing; such a result is never kept.
            if (VerifiedPassword().empty()) return MemberRead::NotYet;
            Security->ReverifyPassword();
            container->DecryptIndirectObject();
            // A re-check that failed leaves the container encrypted: nothing to decode yet.
            if (!container->Decrypted) return MemberRead::NotYet;
        }
        {
            CacheSlot& slot = streamCaches_[number];
            if (slot.Builds >= MaxObjectStreamBuilds) {
                slot.Failed = true;
                return MemberRead::Unreadable;
            }
            ++slot.Builds;
            slot.Building = true;
        }
        std::shared_ptr<const TPDFObjectStream> built;
        try {
            built = BuildObjectStream(*stream);
        } catch (...) {
            auto it = streamCaches_.find(number);
            if (it != streamCaches_.end()) it->second.Building = false;
            throw;
        }
        // Nested work may have dropped the slot; it is made again.
        CacheSlot& slot = streamCaches_[number];
        slot.Building = false;
        slot.Stream = built;
        slot.Bytes = static_cast<int64_t>(built->ContainerData.size() +
                                          built->OffsetTable.size() * sizeof(int64_t));
        cachedBytes_ += slot.Bytes;
        cacheOrder_.push_back(number);
        // Older caches go once the budget is passed; a later member of theirs decodes again.
        while (cachedBytes_ > ObjectStreamBudget && cacheOrder_.size() > 1) {
            int32_t oldest = cacheOrder_.front();
            cacheOrder_.pop_front();
            if (oldest == number) continue;  // a stale mark; the live one is the last
            auto it = streamCaches_.find(oldest);
            if (it != streamCaches_.end() && it->second.Stream) {
                cachedBytes_ -= it->second.Bytes;
                it->second.Stream.reset();
                it->second.Bytes = 0;
            }
        }
        holder = built;
    }
    return MemberRead::Found;
}

// ---------------------------------------------------------------------------------------
// Objects

void TEntryRelease::operator()(TPDFIndObj* entry) const noexcept {
    TPDFDocument& document = entry->Document;
    entry->~TPDFIndObj();
    document.entrySlots_.Give(entry);
}

TEntryPtr TPDFDocument::NewEntry() {
    return TEntryPtr(::new (entrySlots_.Take()) TPDFIndObj(*this));
}

TPDFIndObj* TPDFDocument::AddObject(TPDFObject* value) {
    if (value == nullptr) value = Structure.NewNull();
    auto* size = As<TPDFNumeric>(Trailer->GetValue("Size", false));
    if (size == nullptr) {
        size = Structure.NewNumber(1);
        Trailer->SetValue("Size", size);
    }
    const int32_t largest = index_.empty() ? 0 : index_.back().Number;
    if (largest == std::numeric_limits<int32_t>::max()) {
        throw std::overflow_error("no object number is left above the largest one");
    }
    auto entry = NewEntry();
    entry->ObjectNumber = largest + 1;
    entry->Generation = 0;
    entry->Value = value;
    entry->Parsed = true;
    entry->CreatedInMemory = true;
    value->MarkIndirect(entry->ObjectNumber, 0);
    TPDFIndObj* raw = entry.get();
    ObjectList.push_back(std::move(entry));
    // The new number is above every other one, so the index stays sorted.
    index_.push_back({raw->ObjectNumber, ObjectList.size() - 1});
    size->SetValue(static_cast<double>(largest) + 2);
    return raw;
}

void TPDFDocument::DeleteObject(int32_t number, int32_t generation) {
    for (auto it = ObjectList.begin(); it != ObjectList.end(); ++it) {
        if ((*it)->ObjectNumber == number && (*it)->Generation == generation) {
            // The value stays in the pool: something may still point at it.
            ObjectList.erase(it);
            DropObjectStream(number);
            RebuildObjectIndex();
            return;
        }
    }
}

TPDFDictionary* TPDFDocument::RefusedStandIn(std::string_view key) {
    auto* ref = As<TPDFIndRef>(Trailer->GetValue(key, false));
    TPDFIndObj* entry = ref != nullptr ? FindObject(ref->ObjectNumber) : nullptr;
    if (entry == nullptr || (entry->ObjectValue(), entry->Refusal == TParseRefusal::None))
        return nullptr;
    // What was read of it is kept for the save to refuse: a new object in its place would
    // drop everything the refused one holds.
    if (auto* standIn = As<TPDFDictionary>(entry->Value)) return standIn;
    TPDFDictionary* standIn = Structure.NewDictionary();
    standIn->MarkIndirect(entry->ObjectNumber, entry->Generation);
    entry->Value = standIn;
    return standIn;
}

std::string TPDFDocument::RefusedObjectText(const TPDFIndObj& entry) {
    if (entry.Refusal == TParseRefusal::None) return {};
    std::string what = "object " + std::to_string(entry.ObjectNumber);
    for (const auto& [key, name] :
         {std::pair{"Info", "the Info dictionary"}, std::pair{"Root", "the catalog"}}) {
        auto* ref = As<TPDFIndRef>(Trailer->GetValue(key, false));
        if (ref != nullptr && ref->ObjectNumber == entry.ObjectNumber) {
            what = std::string(name) + " (" + what + ")";
            break;
        }
    }
    return what + " cannot be read: " + ParseRefusalText(entry.Refusal);
}

TPDFDictionary* TPDFDocument::CatalogDictionary() {
    if (auto* catalog = As<TPDFDictionary>(Trailer->GetValue("Root", true))) return catalog;
    if (TPDFDictionary* standIn = RefusedStandIn("Root")) return standIn;
    TPDFDictionary* catalog = Structure.NewDictionary();
    TPDFIndObj* entry = AddObject(catalog);
    Trailer->SetValue("Root", Structure.NewIndRef(entry->ObjectNumber, entry->Generation));
    return catalog;
}

TPDFDictionary* TPDFDocument::PagesDictionary() {
    return As<TPDFDictionary>(CatalogDictionary()->GetValue("Pages", true));
}

void TPDFDocument::DecryptObjectGraph(int32_t number) {
    // Iterative, with every object and direct value visited once: the graph of a hostile
    // file may be deep or circular.
    std::vector<int32_t> pending{number};
    std::unordered_set<int32_t> seenObjects;
    std::unordered_set<const TPDFObject*> seenValues;
    std::vector<TPDFObject*> values;
    while (!pending.empty()) {
        int32_t current = pending.back();
        pending.pop_back();
        if (!seenObjects.insert(current).second) continue;
        TPDFIndObj* entry = FindObject(current);
        if (entry == nullptr || entry->Decrypted) continue;
        entry->DecryptIndirectObject();
        TPDFObject* root = entry->ObjectValue();
        if (As<TPDFStream>(root) != nullptr) continue;
        values.assign(1, root);
        while (!values.empty()) {
            TPDFObject* value = values.back();
            values.pop_back();
            if (value == nullptr || !seenValues.insert(value).second) continue;
            if (auto* dictionary = As<TPDFDictionary>(value)) {
                for (const auto& pair : dictionary->Entries)
                    values.push_back(pair.Value);
            } else if (auto* array = As<TPDFArray>(value)) {
                values.insert(values.end(), array->Items.begin(), array->Items.end());
            } else if (auto* ref = As<TPDFIndRef>(value)) {
                pending.push_back(ref->ObjectNumber);
            }
        }
    }
}

int32_t TPDFDocument::PageIndexOf(int32_t number, int32_t generation) {
    if (!PageTree) return 0;
    for (int32_t i = 1; i < std::numeric_limits<int32_t>::max(); ++i) {
        int32_t pageNumber = 0;
        int32_t pageGeneration = 0;
        if (!PageTree->PageIdentity(i, pageNumber, pageGeneration)) return 0;
        if (pageNumber == number && pageGeneration == generation) return i;
    }
    return 0;
}

int32_t TPDFDocument::EncryptionState() {
    if (Security) return Security->EncryptionState();
    return Trailer != nullptr && Trailer->IndexOfKey("Encrypt") >= 0 ? 2 : 0;
}

bool TPDFDocument::VerifyPassword(std::string_view password) {
    const bool verified =
        Security ? Security->VerifyPassword(password) : EncryptionState() == 0 && password.empty();
    // Object streams a repair could not decrypt are indexed once the key is known.
    if (verified && repairScan_ && !VerifiedPassword().empty()) {
        IndexScannedStreams(std::move(repairScan_));
    }
    return verified;
}

std::string TPDFDocument::VerifiedPassword() const {
    return Security ? Security->VerifiedPassword() : std::string();
}

bool TPDFDocument::VerifyOpenPassword() {
    const bool empty = VerifyPassword("");
    const bool typed = !LoadPassword.empty() && LoadPassword != NoPasswordMarker;
    if (!typed || (empty && Security && Security->OwnerVerified())) return empty;
    if (VerifyPassword(LoadPassword)) return true;
    // A wrong password typed for a file that the empty one opens.
    return empty && VerifyPassword("");
}

bool TPDFDocument::ChangesPermitted() {
    if (Security) return Security->ChangesPermitted();
    return EncryptionState() == 0;
}

void TPDFDocument::CheckLinearization() {
    std::string_view head = std::string_view(SourceText).substr(0, HeaderSearchWindow);
    if (head.find("/Linearized") == std::string_view::npos) return;
    size_t keyword = head.find(" obj");
    if (keyword == std::string_view::npos) return;
    // Back from " obj": the generation's digits, the separator, the object number's digits.
    size_t p = keyword;
    while (p > 0 && !IsPdfDigit(head[p - 1]))
        --p;
    while (p > 0 && IsPdfDigit(head[p - 1]))
        --p;
    while (p > 0 && !IsPdfDigit(head[p - 1]))
        --p;
    size_t end = p;
    while (p > 0 && IsPdfDigit(head[p - 1]))
        --p;
    int64_t number = WholeNumber(head.substr(p, end - p));
    if (number < 1 || number > std::numeric_limits<int32_t>::max()) return;
    // A dictionary the trailer also names as its catalog or Info is that, whatever else it
    // says: its entries are the document's.
    for (std::string_view key : {"Root", "Info"}) {
        const auto* named = As<TPDFIndRef>(Trailer->GetValue(key, false));
        if (named != nullptr && named->ObjectNumber == number) return;
    }
    TPDFIndObj* entry = FindObject(static_cast<int32_t>(number));
    if (entry == nullptr) return;
    auto* dictionary = As<TPDFDictionary>(entry->ObjectValue());
    if (dictionary == nullptr || dictionary->IndexOfKey("Linearized") < 0) return;
    Linearized = true;
    // The entries' values stay in the pool until the document is reset: freeing them one by
    // one would scan the pool for each.
    dictionary->Entries.clear();
}

// ---------------------------------------------------------------------------------------
// The blank document

void TPDFDocument::NewBlankDocument() {
    ResetDocument();
    HeaderVersion = "1.4";
    TPDFStructure& s = Structure;

    TPDFDictionary* pages = s.NewDictionary();
    pages->SetValue("Type", s.NewName("Pages"));
    pages->SetValue("Count", s.NewNumber(1));
    pages->SetValue("Kids", s.NewArrayOf({s.NewIndRef(2, 0)}));
    AddObject(pages);

    TPDFDictionary* page = s.NewDictionary();
    page->SetValue("Type", s.NewName("Page"));
    page->SetValue("Parent", s.NewIndRef(1, 0));
    page->SetValue("MediaBox", s.NewNumberArray({0, 0, 612, 792}));
    page->SetValue("CropBox", s.NewNumberArray({0, 0, 612, 792}));
    TPDFDictionary* resources = s.NewDictionary();
    resources->SetValue("ProcSet",
                        s.NewArrayOf({s.NewName("PDF"), s.NewName("Text"), s.NewName("ImageB"),
                                      s.NewName("ImageC"), s.NewName("ImageI")}));
    page->SetValue("Resources", resources);
    AddObject(page);

    TPDFDictionary* catalog = s.NewDictionary();
    catalog->SetValue("Type", s.NewName("Catalog"));
    catalog->SetValue("Pages", s.NewIndRef(1, 0));
    AddObject(catalog);

    AddObject(s.NewDictionary());

    Trailer->SetValue("Root", s.NewIndRef(3, 0));
    Trailer->SetValue("Info", s.NewIndRef(4, 0));
    std::string digest = DigestOfString(LocalDayCountText());
    Trailer->SetValue("ID", s.NewArrayOf({s.NewString(digest, TPDFString::Hexadecimal),
                                          s.NewString(digest, TPDFString::Hexadecimal)}));

    if (PageTree) PageTree->Rebuild(pages);
}

}  // namespace pdf
