/*
 * Opens a PDF held in memory and counts its pages by reading objects on demand, without loading
 * the whole document. TDerivAREReader checks the header and walks the cross-reference chain. When
 * that fails, or the catalog path looks damaged, it rebuilds the table from a scan. It then
 * fetches objects by number, charging every step against scan, parse and hold allowances that grow
 * with the input. TDerivAREInfo reads the Encrypt dictionary and the first ID and verifies the
 * password through TDerivARECrypt. It then calls SettleDecryption, which lets object-stream
 * containers open and decrypts each one as it loads. DOvuzuRIVEzid runs these in order (reader,
 * info, then TDerivAREDocument) and records "BadStructure" or "BadPassword" by dropping the parts
 * built so far.
 */
#include "RorevUZESmartAccess.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "RorevUZEFlate.h"
#include "RorevUZELimits.h"
#include "RorevUZERepair.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();

// The blanks allowed between "stream" and its end-of-line.
bool IsStreamBlank(char c) {
    // Codes 0, 9, 12 and 32 are NUL, tab, form feed and space; carriage return and line feed are
    // left out so SkipStreamLineEnd can treat them as the end of line.
    return c == 0 || c == 9 || c == 12 || c == 32;
}

// Moves `start` past the blanks and the end of line that follow "stream"; false when no end
// of line is there.
bool SkipStreamLineEnd(std::string_view text, size_t& start) {
    while (start < text.size() && IsStreamBlank(text[start]))
        ++start;
    // A CR with an optional LF counts as one line end; for "stream  \r\nDATA" starting at 6, the
    // blanks move start to 8, CR to 9, LF to 10, which lands on 'D'.
    if (start < text.size() && text[start] == '\r') {
        ++start;
        if (start < text.size() && text[start] == '\n') ++start;
        return true;
    }
    if (start < text.size() && text[start] == '\n') {
        ++start;
        return true;
    }
    return false;
}

// Only a positive b can saturate; a negative b is added as is, so callers such as MemberAt check
// for a negative result themselves.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > Int64Max - b) return Int64Max;
    return a + b;
}

// On a non-numeric or null value `out` is left untouched, so the caller's initial value (usually
// 0) stands.
bool NumberOf(const TPDFObject* value, int64_t& out) {
    const auto* number = As<TPDFNumeric>(value);
    if (number == nullptr) return false;
    out = number->AsInteger();
    return true;
}

// Keeps the low 32 bits as a signed value; for example 4294967300 becomes 4, and 4294967296
// becomes 0.
int32_t Low32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Takes at most 10 leading digits and dots, so "1.7\n%..." yields "1.7", and text starting with a
// letter yields an empty version.
std::string TakeVersion(std::string_view text) {
    std::string version;
    for (char c : text.substr(0, 10)) {
        if (!IsPdfDigit(c) && c != '.') break;
        version += c;
    }
    return version;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TDerivAREReader

TDerivAREReader::TDerivAREReader(std::string_view input) : input_(input) {
    // Read as the full load reads it: behind a header, through a rebuilt table.
    if (StartsWithObjectHeader(input_)) {
        // The copy lives in headed_ and input_ is pointed at it, so every offset from here on
        // counts from the start of the prefixed text.
        headed_ = SubstituteHeader;
        headed_ += input_;
        input_ = headed_;
    }
    const auto size = static_cast<int64_t>(input_.size());
    // Allowances grow with the input: a real file never comes near them, and a hostile one
    // cannot make the reader work or hold far more than its own size.
    left_.Scan = DirectScanFloor + DirectScanPerByte * size;
    // Parsing gets the floor plus one byte per input byte, but never more than the ceiling,
    // however large the file.
    left_.Parse = std::min<int64_t>(DirectParseFloor + size, DirectParseCeiling);
    left_.Hold = DirectHoldFloor + size / DirectHoldBytesPerByte;
    // What its values may take in all, as for a loaded document: each parse has its own bound.
    structure_.SetParseAllowance(DocumentParseFloor + DocumentParsePerByte * size);
    // The highest object number StoreEntry accepts is one per BytesPerObject input bytes, at least
    // DirectTableFloor, and never more than the 32-bit maximum.
    tableLimit_ =
        std::min<int64_t>(std::max<int64_t>(DirectTableFloor, size / BytesPerObject), Int32Max);

    // Error 1 means no header was found. Error 2 means the walked chain failed (no trailer, or a
    // damaged catalog path) and the rebuild failed as well. The rebuild runs only when the walk is
    // rejected.
    if (!CheckHeader()) {
        readerError_ = 1;
    } else if (!(WalkCrossReference() && !trailers_.empty() && LoadPathIntact()) &&
               !RebuildFromScan()) {
        readerError_ = 2;
    } else {
        // Only the presence of the key in the newest trailer is checked here; its contents are
        // read later by TDerivAREInfo.
        hasEncrypt_ = NewestTrailer()->IndexOfKey("Encrypt") >= 0;
    }
    // Without an Encrypt key, containers may open at once; otherwise OpenContainer refuses them
    // until SettleDecryption is called.
    decryptionSettled_ = !hasEncrypt_;
    // References met inside values (a filter name, a stream length) resolve through the
    // reader, with its cycle guards; not before the table is complete.
    structure_.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
        // The generation argument is ignored; the number alone selects the table row.
        return FetchObject(number);
    };
    // An encrypted rebuilt file is indexed later by SettleDecryption, and its catalog is then
    // checked by DOvuzuRIVEzid instead.
    if (repaired_ && decryptionSettled_) {
        IndexRepairedStreams();
        // A rebuilt table is only taken when it leads to a catalog.
        if (TrailerDictionary("Root") == nullptr) readerError_ = 2;
    }
}

TDerivAREReader::~TDerivAREReader() = default;

// Clamps the window to the input: with a size of 100, View(90, 50) gives 10 bytes, View(-5, 3)
// gives bytes 0 to 2, and a count of zero or less gives an empty view.
std::string_view TDerivAREReader::View(int64_t offset, int64_t count) const {
    const auto size = static_cast<int64_t>(input_.size());
    offset = std::max<int64_t>(offset, 0);
    if (count <= 0 || offset >= size) return {};
    count = std::min(count, size - offset);
    return input_.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
}

// Refuses only once the allowance is already used up, so one large spend may drive it below zero;
// negative amounts are charged as zero.
bool TDerivAREReader::SpendScan(int64_t bytes) {
    if (left_.Scan <= 0) return false;
    left_.Scan -= std::max<int64_t>(bytes, 0);
    return true;
}

bool TDerivAREReader::SpendHold(int64_t bytes) {
    if (left_.Hold <= 0) return false;
    left_.Hold -= std::max<int64_t>(bytes, 0);
    return true;
}

// Refuses when either the parse or the scan allowance is gone. Otherwise it cuts the text to the
// parse bytes left and charges the parse allowance for what was consumed.
TPDFObject* TDerivAREReader::ParseLimited(std::string_view text, size_t& consumed,
                                          bool windowPaid) {
    consumed = 0;
    if (left_.Parse <= 0 || left_.Scan <= 0) return nullptr;
    text = text.substr(
        0, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(text.size()), left_.Parse)));
    TPDFObject* value = structure_.ParseObject(text, consumed);
    // A broken value (an unclosed string) can make the parser look through all of its text,
    // which is paid for here unless the caller already paid for the whole window.
    SpendScan(static_cast<int64_t>(windowPaid ? consumed : text.size()));
    left_.Parse -= static_cast<int64_t>(consumed);
    return value;
}

// "%PDF-" anywhere in the search window wins. Failing that, "%!PS-Adobe-" is accepted when "PDF-"
// follows within 20 bytes. An empty version is accepted, but "1.7.1" is rejected for having two
// dots.
bool TDerivAREReader::CheckHeader() {
    std::string_view head = View(0, HeaderSearchWindow);
    bool taken = false;
    std::string version;
    if (size_t at = head.find("%PDF-"); at != std::string_view::npos) {
        taken = true;
        version = TakeVersion(head.substr(at + 5));
    } else if (at = head.find("%!PS-Adobe-"); at != std::string_view::npos) {
        // 11 is the length of "%!PS-Adobe-", so the search for "PDF-" starts right after it.
        const size_t after = at + 11;
        size_t pdf = head.substr(after, 20).find("PDF-");
        if (pdf != std::string_view::npos) {
            taken = true;
            version = TakeVersion(head.substr(after + pdf + 4));
        }
    }
    if (!taken || std::count(version.begin(), version.end(), '.') > 1) return false;
    pdfVersion_ = std::move(version);
    return true;
}

// A throw from FindStartXref, or a start offset of zero or less, counts as a failed walk. Offsets
// are compacted even on failure, so ExtentEnd sees a sorted list.
bool TDerivAREReader::WalkCrossReference() {
    int64_t start = 0;
    try {
        TPDFXRefReader finder(input_);
        start = finder.FindStartXref();
    } catch (...) {
        return false;
    }
    if (start <= 0) return false;
    bool ok = ReadXrefSection(start);
    CompactOffsets();
    return ok;
}

TXRefRules DirectXRefRules(size_t decodeLimit) {
    TXRefRules rules;
    rules.Probe = TXRefRules::TProbe::Dictionary;
    rules.Rows = TXRefRules::TRows::Columns;
    rules.Trailer = TXRefRules::TTrailer::FirstOpen;
    rules.Hybrid = TXRefRules::THybrid::EntriesOnly;
    rules.Fields = TXRefRules::TFields::Fitting;
    rules.PrevBelowOneEnds = true;
    rules.DecodeLimit = decodeLimit;
    return rules;
}

// The hold allowance, capped at MaxDecodedSize, becomes the decode limit for this walk; each
// walker callback routes back into the reader's budgets and tables.
bool TDerivAREReader::ReadXrefSection(int64_t offset) {
    const auto decodeLimit = static_cast<size_t>(
        std::clamp<int64_t>(left_.Hold, 0, static_cast<int64_t>(MaxDecodedSize)));
    TPDFXRefReader walk(input_, DirectXRefRules(decodeLimit));
    walk.Parse = [this](std::string_view text, size_t& consumed) {
        return ParseLimited(text, consumed, true);
    };
    walk.OnSpend = [this](int64_t bytes) { return SpendScan(bytes); };
    // Each section's own offset becomes an extent boundary, and the free list is reset so hybrid
    // entries only fill rows that this section marked free.
    walk.OnSection = [this](int64_t named) {
        if (named < 0) return;
        AddOffset(named);
        sectionFree_.clear();
    };
    walk.OnObjectOffset = [this](int64_t offset) { AddOffset(offset); };
    walk.OnEntry = [this](int32_t number, int64_t a, char type, int64_t b) {
        StoreEntry(number, {a, static_cast<int32_t>(b), type}, false);
    };
    walk.OnHybridEntry = [this](int32_t number, int64_t a, char type, int64_t b) {
        StoreEntry(number, {a, static_cast<int32_t>(b), type}, true);
    };
    walk.OnTrailerValue = [this](TPDFDictionary& trailer) { trailers_.push_back(&trailer); };
    return walk.ReadSection(offset);
}

// Object numbers below 0 or above tableLimit_ are dropped. Growth doubles capacity but never
// reserves past tableLimit_ + 1; for example, capacity 8 and n 20 reserve max(21, 16) = 21 rows.
void TDerivAREReader::StoreEntry(int64_t number, const TDerivAREXrefEntry& entry, bool hybrid) {
    if (number < 0 || number > tableLimit_) return;
    const auto n = static_cast<size_t>(number);
    if (n >= xrefTable_.size()) {
        if (n >= xrefTable_.capacity()) {
            xrefTable_.reserve(std::min(std::max(n + 1, xrefTable_.capacity() * 2),
                                        static_cast<size_t>(tableLimit_) + 1));
        }
        xrefTable_.resize(n + 1);
    }
    TDerivAREXrefEntry& slot = xrefTable_[n];
    const bool inUse = entry.Type == 'n' || entry.Type == 'c';
    // Type 0 marks a row no section has defined yet; any other row keeps its first stored
    // definition.
    if (slot.Type != 0) {
        // Newest definition wins, except that a hybrid stream fills its own table's free rows.
        if (!hybrid || !inUse) return;
        // The free list is sorted only when a hybrid entry needs it, and the flag is cleared again
        // whenever a free row is appended.
        if (!sectionFreeSorted_) {
            std::sort(sectionFree_.begin(), sectionFree_.end());
            sectionFreeSorted_ = true;
        }
        if (!std::binary_search(sectionFree_.begin(), sectionFree_.end(), number)) return;
    }
    slot = entry;
    // Only free rows from a plain table are recorded, since only they may later be taken by a
    // hybrid entry.
    if (!hybrid && !inUse) {
        sectionFree_.push_back(number);
        sectionFreeSorted_ = false;
    }
}

void TDerivAREReader::AddOffset(int64_t offset) {
    // Offsets outside the file bound no object; duplicates are folded now and then, so a
    // table repeating a few offsets cannot grow the list without limit.
    if (offset < 0 || offset >= static_cast<int64_t>(input_.size())) return;
    offsets_.push_back(offset);
    // With 1000 offsets after the last compaction, the next one runs when the list passes 2 * 1000
    // + 4096 = 6096 entries.
    if (offsets_.size() > 2 * offsetsSorted_ + 4096) CompactOffsets();
}

void TDerivAREReader::CompactOffsets() {
    std::sort(offsets_.begin(), offsets_.end());
    offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
    offsetsSorted_ = offsets_.size();
}

// An object's text runs up to the next larger known offset, or to the end of the input; with
// offsets {10, 200, 500}, ExtentEnd(200) is 500 and ExtentEnd(600) is the input size.
int64_t TDerivAREReader::ExtentEnd(int64_t offset) {
    if (offsetsSorted_ != offsets_.size()) CompactOffsets();
    auto next = std::upper_bound(offsets_.begin(), offsets_.end(), offset);
    return next == offsets_.end() ? static_cast<int64_t>(input_.size()) : *next;
}

const TDerivAREXrefEntry* TDerivAREReader::XrefEntry(int64_t number) const {
    if (number < 0 || number >= static_cast<int64_t>(xrefTable_.size())) return nullptr;
    return &xrefTable_[static_cast<size_t>(number)];
}

// Object 0 and numbers past the table have no text. A compressed entry is read from its container;
// a plain one yields the text after its "obj" keyword up to the next known offset.
std::string_view TDerivAREReader::ObjectText(int32_t number) {
    if (number <= 0 || static_cast<size_t>(number) >= xrefTable_.size()) return {};
    const TDerivAREXrefEntry entry = xrefTable_[static_cast<size_t>(number)];
    if (entry.Type == 'c') return MemberText(number, entry);
    // A free or undefined number has no object; reading from its offset field would hand
    // out whatever object happens to start there.
    if (entry.Type != 'n') return {};
    const int64_t offset = entry.Position;
    if (offset < 0 || offset >= static_cast<int64_t>(input_.size())) return {};
    std::string_view text = View(offset, ExtentEnd(offset) - offset);
    if (left_.Scan <= 0) return {};
    const size_t keyword = text.find("obj");
    // Only the bytes up to and including "obj" are charged, or the whole extent when the keyword
    // is missing.
    SpendScan(keyword == std::string_view::npos ? static_cast<int64_t>(text.size())
                                                : static_cast<int64_t>(keyword) + 3);
    if (keyword == std::string_view::npos) return {};
    return text.substr(keyword + 3);
}

// Position holds the container's object number. The member at Index must carry the requested
// number, so a stale index cannot return a different object.
std::string_view TDerivAREReader::MemberText(int32_t number, const TDerivAREXrefEntry& entry) {
    if (entry.Position <= 0 || entry.Position > Int32Max) return {};
    const Container* container = OpenContainer(static_cast<int32_t>(entry.Position));
    if (container == nullptr) return {};
    const auto index = static_cast<size_t>(entry.Index);
    if (entry.Index < 0 || index >= container->Members.size()) return {};
    if (container->Members[index].first != number) return {};
    return MemberAt(*container, index);
}

// With First 20 and member offsets 0 and 15, member 0 spans data bytes 20 to 35. A next offset
// that goes backwards or runs past the data extends the member to the end instead.
std::string_view TDerivAREReader::MemberAt(const Container& container, size_t index) const {
    std::string_view data = container.Stream->RawData;
    const auto size = static_cast<int64_t>(data.size());
    const int64_t start = SaturatingAdd(container.First, container.Members[index].second);
    if (start < 0 || start > size) return {};
    int64_t end = size;
    if (index + 1 < container.Members.size()) {
        end = SaturatingAdd(container.First, container.Members[index + 1].second);
        if (end < start || end > size) end = size;
    }
    return data.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// Containers already opened are found by a linear search. opening_ stops a container whose own
// dictionary leads back to it, and Done pops the number on every return path.
const TDerivAREReader::Container* TDerivAREReader::OpenContainer(int32_t number) {
    for (const auto& container : containers_) {
        if (container->Number == number) return container.get();
    }
    // An encrypted container read before its key is known would stay undecrypted.
    if (!decryptionSettled_) return nullptr;
    if (std::find(opening_.begin(), opening_.end(), number) != opening_.end()) return nullptr;
    auto* stream = As<TPDFStream>(FetchObject(number));
    if (stream == nullptr || stream->Dictionary == nullptr) return nullptr;
    opening_.push_back(number);
    struct Done {
        std::vector<int32_t>& list;
        ~Done() { list.pop_back(); }
    } done{opening_};

    std::string raw;
    // Stream bytes set aside by AttachStreamData are moved in and erased from the map, so they are
    // held only once.
    if (auto pending = streamData_.find(stream); pending != streamData_.end()) {
        raw.assign(pending->second);
        streamData_.erase(pending);
    } else {
        raw = stream->RawData;
    }
    // The raw bytes are charged to the hold allowance first. The hook then decrypts them before
    // the filters are decoded, which is why decoding must come after it.
    if (!SpendHold(static_cast<int64_t>(raw.size()))) return nullptr;
    stream->SetRawData(std::move(raw));
    if (onContainerLoaded_) onContainerLoaded_(number, *stream);
    const auto limit = static_cast<size_t>(
        std::clamp<int64_t>(left_.Hold, 0, static_cast<int64_t>(MaxDecodedSize)));
    std::string decoded = DecodeStreamFilters(*stream, limit);
    SpendHold(static_cast<int64_t>(decoded.size()));
    SpendScan(static_cast<int64_t>(decoded.size()));
    stream->SetRawData(std::move(decoded));
    // Filter is removed because the data is now decoded, so nothing decodes it a second time.
    stream->Dictionary->RemoveKey("Filter");

    auto container = std::make_unique<Container>();
    container->Number = number;
    container->Stream = stream;
    TPDFDictionary& dictionary = *stream->Dictionary;
    int64_t count = 0;
    int64_t first = 0;
    // Only an ObjStm with numeric N and First, and N of zero or more, gets members; otherwise the
    // container is still cached but every member lookup fails.
    if (dictionary.TypeName() == "ObjStm" && NumberOf(Resolve(dictionary.GetValue("N")), count) &&
        NumberOf(Resolve(dictionary.GetValue("First")), first) && count >= 0) {
        container->First = first;
        std::string_view data = stream->RawData;
        const auto headerSize = static_cast<size_t>(std::clamp<int64_t>(
            std::min(first, left_.Parse), 0, static_cast<int64_t>(data.size())));
        // The header pairs are parsed as one array by wrapping them in brackets; with N 2 and
        // header "5 0 6 15", the members are (5, 0) and (6, 15).
        std::string header = "[ ";
        header.append(data.substr(0, headerSize));
        header += " ]";
        size_t consumed = 0;
        const auto* items = As<TPDFArray>(ParseLimited(header, consumed, true));
        // N must fit into the parsed pairs; a header with fewer than 2N items leaves Members
        // empty.
        if (items != nullptr && count <= items->Count() / 2) {
            container->Members.resize(static_cast<size_t>(count));
            for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
                // resize value-initialises each pair, so a non-numeric item leaves 0 in place.
                NumberOf(items->ItemAt(2 * i), container->Members[static_cast<size_t>(i)].first);
                NumberOf(items->ItemAt(2 * i + 1),
                         container->Members[static_cast<size_t>(i)].second);
            }
        }
    }
    containers_.push_back(std::move(container));
    return containers_.back().get();
}

// The cache is searched linearly first. Only non-null results are cached, so a failed fetch is
// retried on the next call.
TPDFObject* TDerivAREReader::FetchObject(int32_t number) {
    for (const auto& [cached, value] : objectCache_) {
        if (cached == number) return value;
    }
    // Lengths, containers and references may lead back to an object being fetched.
    if (fetching_.size() >= MaxFetchDepth ||
        std::find(fetching_.begin(), fetching_.end(), number) != fetching_.end()) {
        return nullptr;
    }
    fetching_.push_back(number);
    struct Done {
        std::vector<int32_t>& list;
        ~Done() { list.pop_back(); }
    } done{fetching_};

    std::string_view text = ObjectText(number);
    if (text.empty()) return nullptr;
    size_t consumed = 0;
    TPDFObject* value = ParseLimited(text, consumed, false);
    if (value == nullptr) return nullptr;
    if (auto* dictionary = As<TPDFDictionary>(value)) {
        // A dictionary may be the head of a stream, in which case the value returned is the new
        // stream object.
        value = AttachStreamData(dictionary, text, consumed);
    }

    // Once the cache is full, slots are overwritten in round-robin order, starting from slot 0.
    if (objectCache_.size() < DirectObjectCacheSize) {
        objectCache_.emplace_back(number, value);
    } else {
        objectCache_[objectCacheNext_] = {number, value};
        objectCacheNext_ = (objectCacheNext_ + 1) % DirectObjectCacheSize;
    }
    return value;
}

TPDFObject* TDerivAREReader::AttachStreamData(TPDFDictionary* dictionary, std::string_view text,
                                              size_t consumed) {
    constexpr auto npos = std::string_view::npos;
    // When fewer than 13 bytes follow the parsed value, it is returned as a plain dictionary.
    if (text.size() < consumed || text.size() - consumed < 13) return dictionary;
    const size_t keyword = text.find("stream", consumed);
    SpendScan(static_cast<int64_t>((keyword == npos ? text.size() : keyword + 6) - consumed));
    if (keyword == npos) return dictionary;
    size_t start = keyword + 6;
    if (!SkipStreamLineEnd(text, start)) return dictionary;

    int64_t length = 0;
    NumberOf(Resolve(dictionary->GetValue("Length", false)), length);
    length = std::max<int64_t>(length, 0);
    const auto room = static_cast<int64_t>(text.size() - start);
    size_t stop = npos;
    size_t searchFrom = start;
    // Length is trusted only when "endstream" follows it after one optional blank, CR and LF. For
    // "stream\nHELLO\nendstream" with Length 5, k skips the LF and "endstream" matches, so stop is
    // start + 5.
    if (length <= room) {
        size_t k = start + static_cast<size_t>(length);
        if (k < text.size() && IsStreamBlank(text[k])) ++k;
        if (k < text.size() && text[k] == '\r') ++k;
        if (k < text.size() && text[k] == '\n') ++k;
        if (text.substr(k).starts_with("endstream")) stop = start + static_cast<size_t>(length);
        searchFrom = k;
    }
    if (stop == npos) {
        // "Length" is short (or past the object): the data runs up to the keyword.
        const size_t end = text.find("endstream", searchFrom);
        SpendScan(static_cast<int64_t>((end == npos ? text.size() : end) - searchFrom));
        if (end == npos) return dictionary;
        stop = end;
    }
    // The stream is created empty; its bytes wait in streamData_ and are given to it only when
    // OpenContainer opens it.
    TPDFStream* stream = structure_.NewStreamWith(dictionary, std::string());
    streamData_[stream] = text.substr(start, stop - start);
    return stream;
}

// Follows chained references up to MaxReferenceHops times; a value still a reference after that,
// or any fetch that fails, yields null.
TPDFObject* TDerivAREReader::Resolve(TPDFObject* value) {
    for (int hop = 0; hop < MaxReferenceHops; ++hop) {
        const auto* reference = As<TPDFIndRef>(value);
        if (reference == nullptr) return value;
        value = FetchObject(reference->ObjectNumber);
    }
    return As<TPDFIndRef>(value) != nullptr ? nullptr : value;
}

// The newest trailer is tried first, then every stored trailer in order, so the newest one may be
// looked at twice.
TPDFDictionary* TDerivAREReader::TrailerDictionary(std::string_view key) {
    auto lookup = [&](TPDFDictionary* trailer) -> TPDFDictionary* {
        return trailer != nullptr ? As<TPDFDictionary>(Resolve(trailer->GetValue(key, false)))
                                  : nullptr;
    };
    if (TPDFDictionary* found = lookup(NewestTrailer())) return found;
    for (TPDFDictionary* trailer : trailers_) {
        if (TPDFDictionary* found = lookup(trailer)) return found;
    }
    return nullptr;
}

// Returns the first direct reference in stored trailer order, without resolving it; a direct
// dictionary under the key yields null here.
TPDFIndRef* TDerivAREReader::TrailerReference(std::string_view key) {
    for (TPDFDictionary* trailer : trailers_) {
        if (auto* found = As<TPDFIndRef>(trailer->GetValue(key, false))) return found;
    }
    return nullptr;
}

// Installs the hook first, so the containers opened while indexing a rebuilt table are decrypted.
void TDerivAREReader::SettleDecryption(ContainerHook hook) {
    decryptionSettled_ = true;
    onContainerLoaded_ = std::move(hook);
    IndexRepairedStreams();
}

// ---------------------------------------------------------------------------------------
// Repair

bool TDerivAREReader::LoadPathIntact() {
    TPDFIndRef* root = TrailerReference("Root");
    if (root == nullptr) return TrailerDictionary("Root") != nullptr;
    if (!HeaderMatches(root->ObjectNumber)) return false;
    // A catalog that cannot be read yet (in an encrypted object stream) is not judged.
    auto* catalog = As<TPDFDictionary>(FetchObject(root->ObjectNumber));
    if (catalog == nullptr) return true;
    auto* pages = As<TPDFIndRef>(catalog->GetValue("Pages", false));
    if (pages == nullptr) return true;
    if (!HeaderMatches(pages->ObjectNumber)) return false;
    auto* node = As<TPDFDictionary>(FetchObject(pages->ObjectNumber));
    auto* count = node != nullptr ? As<TPDFIndRef>(node->GetValue("Count", false)) : nullptr;
    return count == nullptr || HeaderMatches(count->ObjectNumber);
}

// Compressed entries pass without a check. A plain entry must start with its own object header
// within ObjectHeaderProbe bytes and contain "endobj" before the next known offset.
bool TDerivAREReader::HeaderMatches(int32_t number) {
    const TDerivAREXrefEntry* entry = XrefEntry(number);
    if (entry == nullptr || (entry->Type != 'n' && entry->Type != 'c')) return false;
    if (entry->Type == 'c') return true;
    std::string_view text = View(entry->Position, ObjectHeaderProbe);
    SpendScan(static_cast<int64_t>(text.size()));
    if (!StartsWithHeaderOf(text, number)) return false;
    // An object whose text stops before its "endobj" was cut short by a wrong offset of another.
    const std::string_view whole =
        View(entry->Position, ExtentEnd(entry->Position) - entry->Position);
    const size_t end = whole.rfind("endobj");
    SpendScan(
        static_cast<int64_t>(end == std::string_view::npos ? whole.size() : whole.size() - end));
    return end != std::string_view::npos;
}

// The full scan is charged up front. When no catalog is possible, the rebuild is refused and the
// walked state is left as it was.
bool TDerivAREReader::RebuildFromScan() {
    if (!SpendScan(static_cast<int64_t>(input_.size()))) return false;
    auto scan = std::make_unique<TRepairScan>(ScanForObjects(input_));
    if (!CatalogPossible(*scan)) return false;

    // Nothing read through the old table is kept.
    xrefTable_.clear();
    trailers_.clear();
    offsets_.clear();
    offsetsSorted_ = 0;
    objectCache_.clear();
    objectCacheNext_ = 0;
    streamData_.clear();
    containers_.clear();
    // Both the start and the end of each scanned object become extent boundaries, so ObjectText
    // stops at the object's own end.
    ForEachScannedObject(*scan, TScannedPlace::Plain, [this](const TRepairEntry& entry) {
        StoreEntry(entry.ObjectNumber, {entry.Offset, entry.Generation, 'n'}, false);
        AddOffset(entry.Offset);
        AddOffset(entry.End);
    });
    CompactOffsets();
    const std::string text = RepairTrailerText(*scan);
    size_t consumed = 0;
    auto* trailer = As<TPDFDictionary>(ParseLimited(text, consumed, false));
    // An empty dictionary stands in when the rebuilt trailer text does not parse, so trailers_
    // holds exactly one entry either way.
    trailers_.push_back(trailer != nullptr ? trailer : structure_.NewDictionary());
    repairScan_ = std::move(scan);
    repaired_ = true;
    return true;
}

void TDerivAREReader::IndexRepairedStreams() {
    if (!repairScan_) return;
    // repairScan_ is moved out, so the indexing runs at most once whichever of the constructor or
    // SettleDecryption reaches it first.
    const std::unique_ptr<TRepairScan> scan = std::move(repairScan_);
    IndexObjectStreams(*scan,
                       [this](const TRepairEntry& container) { return RepairMembers(container); });
    ForEachScannedObject(*scan, TScannedPlace::InObjectStream, [this](const TRepairEntry& entry) {
        if (entry.IndexInContainer > Int32Max) return;
        StoreEntry(entry.ObjectNumber,
                   {entry.ContainerNumber, static_cast<int32_t>(entry.IndexInContainer), 'c'},
                   false);
    });
    TPDFDictionary* trailer = NewestTrailer();
    int32_t number = 0;
    int32_t generation = 0;
    // A Root is added only when the rebuilt trailer lacks one and the scan names a catalog.
    if (trailer != nullptr && trailer->IndexOfKey("Root") < 0 &&
        RepairCatalog(*scan, number, generation)) {
        trailer->SetValue("Root", structure_.NewIndRef(number, generation));
    }
}

// Opening the container here passes it through decryption and decoding, so the members handed back
// are decoded text; a container that cannot open yields no members.
TRepairMembers TDerivAREReader::RepairMembers(const TRepairEntry& container) {
    TRepairMembers members;
    const Container* opened = OpenContainer(container.ObjectNumber);
    if (opened == nullptr) return members;
    members.DecodedBytes = static_cast<int64_t>(opened->Stream->RawData.size());
    for (size_t k = 0; k < opened->Members.size(); ++k)
        members.Members.emplace_back(opened->Members[k].first, MemberAt(*opened, k));
    return members;
}

// Returns to the constructor's gate; containers already opened stay cached with whatever
// decryption they received.
void TDerivAREReader::ResetDecryption() {
    decryptionSettled_ = !hasEncrypt_;
    onContainerLoaded_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// TDerivARECrypt

TDerivARECrypt::TDerivARECrypt(const TDerivAREEncryption& encryption, std::string idString,
                               TEncryptDictionaryState dictionaryState)
    : Encryption(encryption), DictionaryState(dictionaryState), IdString(std::move(idString)) {}

// Without an Encrypt dictionary, only the empty password verifies. A failed check clears
// VerifiedPassword but keeps the previous key and owner fields.
bool TDerivARECrypt::VerifyPassword(std::string_view password) {
    const TPasswordCheck check = DictionaryState == TEncryptDictionaryState::Absent
                                     ? TPasswordCheck{password.empty(), password.empty(), {}, -1}
                                     : CheckStandardPassword(Encryption, IdString, password);
    if (!check.Verified) {
        VerifiedPassword.clear();
        return false;
    }
    // The "!" prefix keeps VerifiedPassword non-empty even after the empty password verifies,
    // which sets it apart from the cleared state.
    VerifiedPassword = "!";
    VerifiedPassword += password;
    FileKey = check.FileKey;
    Owner = check.Owner;
    return true;
}

std::string TDerivARECrypt::ObjectKey(int32_t number, int32_t generation) const {
    return ObjectKeyFor(Encryption, FileKey, number, generation);
}

// Each string and each stream's data is replaced by its decryption; where DecryptData yields
// nothing, the bytes are kept unchanged.
void TDerivARECrypt::DecryptObject(std::string_view key, TPDFObject* value) const {
    CryptStringsAndStreams(value, [&](const TPDFObject&, std::string_view data) {
        auto plain = DecryptData(Encryption, key, data);
        return plain ? std::move(*plain) : std::string(data);
    });
}

// Only files whose V names an algorithm are decrypted, and the container's key always uses
// generation 0.
void TDerivARECrypt::DecryptContainer(int32_t number, TPDFStream& container) const {
    if (DictionaryState != TEncryptDictionaryState::NamesAlgorithm) return;
    DecryptObject(ObjectKey(number, 0), &container);
}

// ---------------------------------------------------------------------------------------
// TDerivAREInfo

TDerivAREInfo::TDerivAREInfo(TDerivAREReader& reader, std::string_view password) : reader_(reader) {
    // A V that is missing or non-numeric leaves version 0, which marks the dictionary as naming no
    // algorithm.
    if (TPDFDictionary* dictionary = reader.TrailerDictionary("Encrypt")) {
        int64_t version = 0;
        NumberOf(dictionary->GetValue("V", true), version);
        dictionaryState_ = Low32(version) != 0 ? TEncryptDictionaryState::NamesAlgorithm
                                               : TEncryptDictionaryState::NamesNoAlgorithm;
        encryption_ = ReadEncryptParameters(*dictionary, true);
    }

    std::string id;
    if (TPDFDictionary* trailer = reader.NewestTrailer()) {
        const auto* ids = As<TPDFArray>(reader.Resolve(trailer->GetValue("ID", false)));
        if (ids != nullptr && ids->Count() > 0) {
            // Only the first ID element, and only when it is a string, becomes the ID; otherwise
            // the ID stays empty.
            if (const auto* first = As<TPDFString>(ids->ItemAt(0))) id = first->Value;
        }
    }

    // Without encryption, decryption is settled with no hook, which lets a rebuilt table index its
    // object streams now.
    if (dictionaryState_ == TEncryptDictionaryState::Absent) {
        reader.SettleDecryption(nullptr);
        return;
    }
    crypt_ = std::make_unique<TDerivARECrypt>(encryption_, std::move(id), dictionaryState_);
    // A password typed for other files must not lock out one that opens without any.
    const bool verified =
        crypt_->VerifyPassword(password) || (!password.empty() && crypt_->VerifyPassword(""));
    // When the password fails, the reader is never settled and every container stays closed. The
    // hook holds a raw pointer to crypt_, owned by this object.
    if (verified && dictionaryState_ == TEncryptDictionaryState::NamesAlgorithm) {
        TDerivARECrypt* crypt = crypt_.get();
        reader.SettleDecryption([crypt](int32_t number, TPDFStream& container) {
            crypt->DecryptContainer(number, container);
        });
        hooked_ = true;
    }
}

// Clearing the hook here keeps the reader from calling into crypt_ once this object is gone.
TDerivAREInfo::~TDerivAREInfo() {
    if (hooked_) reader_.ResetDecryption();
}

// ---------------------------------------------------------------------------------------
// TDerivAREDocument

TDerivAREDocument::TDerivAREDocument(TDerivAREReader& reader) : reader_(reader) {
    // A null root leaves PagesReference and PagesNode null, so PageCount returns 1.
    RootDictionary = reader.TrailerDictionary("Root");
    if (RootDictionary == nullptr) return;
    PagesReference = As<TPDFIndRef>(RootDictionary->GetValue("Pages", false));
    if (PagesReference != nullptr) PagesNode = As<TPDFDictionary>(reader.Resolve(PagesReference));
}

// A missing Pages node or a non-numeric Count gives 1. Otherwise Count is clamped to 0 through the
// 32-bit maximum, so -3 becomes 0.
int32_t TDerivAREDocument::PageCount() {
    if (PagesNode == nullptr) return 1;
    int64_t count = 0;
    if (!NumberOf(reader_.Resolve(PagesNode->GetValue("Count", false)), count)) return 1;
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, Int32Max));
}

// ---------------------------------------------------------------------------------------
// DOvuzuRIVEzid

DOvuzuRIVEzid::DOvuzuRIVEzid(std::string_view input, std::string_view password)
    : reader_(std::make_unique<TDerivAREReader>(input)) {
    // On a structural error no info or document is built, and the reader is released.
    if (reader_->ReaderError() != 0) {
        problem_ = "BadStructure";
        reader_.reset();
        return;
    }
    info_ = std::make_unique<TDerivAREInfo>(*reader_, password);
    switch (info_->EncryptDictionaryState()) {
        case TEncryptDictionaryState::Absent:
            okay_ = true;
            break;
        case TEncryptDictionaryState::NamesAlgorithm:
            // Verified() is read only when V named an algorithm; an absent dictionary needs no
            // password.
            okay_ = info_->Crypt()->Verified();
            break;
        case TEncryptDictionaryState::NamesNoAlgorithm:
            // "V" 0 or missing names no algorithm, so no password can open the file.
            okay_ = false;
            break;
    }
    if (!okay_) {
        problem_ = "BadPassword";
        info_.reset();
        reader_.reset();
        return;
    }
    // A rebuilt table whose catalog could only be looked for once the key was known.
    if (reader_->Repaired() && reader_->TrailerDictionary("Root") == nullptr) {
        okay_ = false;
        problem_ = "BadStructure";
        info_.reset();
        reader_.reset();
        return;
    }
    document_ = std::make_unique<TDerivAREDocument>(*reader_);
}

// Yields 0 whenever construction failed, since document_ is built only after both checks pass.
int32_t DOvuzuRIVEzid::PageCount() {
    return okay_ && document_ != nullptr ? document_->PageCount() : 0;
}

}  // namespace pdf
