/*
 * Rebuilds an object table in one forward pass over raw bytes. ScanForObjects finds the earliest
 * next "n g obj" header, "trailer" or "xref" keyword, parses any dictionary that follows inside
 * the stretch before the next such mark, and skips stream data. It records one entry per object
 * number, and a later definition replaces an earlier one. Trailer and cross-reference stream
 * dictionaries supply the Root, Info, Encrypt and ID texts instead of entries. IndexObjectStreams
 * then adds object-stream members through a caller's reader and can be called again for streams it
 * deferred. RepairCatalog and RepairTrailerText read the finished scan.
 */
#include "RorevUZERepair.h"

#include <algorithm>
#include <limits>

#include "RorevUZELimits.h"
#include "RorevUZEStructure.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

constexpr auto npos = std::string_view::npos;

constexpr std::string_view ObjKeyword = "obj";
constexpr std::string_view TrailerKeyword = "trailer";
constexpr std::string_view XrefKeyword = "xref";
constexpr std::string_view EndstreamKeyword = "endstream";
constexpr std::string_view EndobjKeyword = "endobj";

// True when the word at `at` is not part of a longer token: the bytes just before and just after
// it are each a PDF blank or delimiter, or lie outside the text; "xref" inside "startxref" fails
// on the "t" before it.
bool StandsAlone(std::string_view text, size_t at, size_t length) {
    if (at > 0 && !IsPdfWhite(text[at - 1]) && !IsPdfDelimiter(text[at - 1])) return false;
    const size_t after = at + length;
    return after >= text.size() || IsPdfWhite(text[after]) || IsPdfDelimiter(text[after]);
}

// Start is where the object number begins and BodyStart the byte after "obj"; both stay npos until
// a header is read.
struct THeader {
    size_t Start = npos;
    size_t BodyStart = npos;
    int32_t Number = 0;
    int32_t Generation = 0;
};

// "n g" read backwards from the "obj" at `keyword`.
bool ReadHeaderBefore(std::string_view text, size_t keyword, THeader& header) {
    // The "obj" must end there, so "object" or "objx" is never taken for a header keyword.
    const size_t after = keyword + ObjKeyword.size();
    if (after < text.size() && !IsPdfWhite(text[after]) && !IsPdfDelimiter(text[after]))
        return false;
    size_t p = keyword;
    // Steps back over at least one and at most MaxHeaderBlanks blanks; a longer run leaves p on a
    // blank, so the digits read next fail.
    auto blanks = [&]() {
        const size_t end = p;
        while (p > 0 && IsPdfWhite(text[p - 1]) && end - p < MaxHeaderBlanks)
            --p;
        return p < end;
    };
    // Steps back over up to `most` + 1 digits and rejects a run longer than `most` outright,
    // rather than reading a header from its last digits.
    auto digits = [&](size_t most, int64_t& value) {
        const size_t end = p;
        while (p > 0 && IsPdfDigit(text[p - 1]) && end - p <= most)
            --p;
        if (p == end || end - p > most) return false;
        value = 0;
        for (size_t i = p; i < end; ++i)
            value = value * 10 + (text[i] - '0');
        return true;
    };
    int64_t generation = 0;
    int64_t number = 0;
    // Read right to left: blanks before "obj", the generation, blanks, then the number; "12 0 obj"
    // at the start of the text gives Start 0, BodyStart 8, Number 12, Generation 0.
    if (!blanks() || !digits(MaxGenerationDigits, generation) || !blanks() ||
        !digits(MaxNumberDigits, number)) {
        return false;
    }
    // The number must itself start a token, so "x12 0 obj" is no header.
    if (p > 0 && !IsPdfWhite(text[p - 1]) && !IsPdfDelimiter(text[p - 1])) return false;
    // Object number 0, numbers beyond int32 and a generation above MaxGeneration are rejected.
    if (number < 1 || number > std::numeric_limits<int32_t>::max() || generation > MaxGeneration)
        return false;
    header = {p, after, static_cast<int32_t>(number), static_cast<int32_t>(generation)};
    return true;
}

// The first match at or after a position, for positions that never go back: a match found
// answers every later question up to it, so each byte is searched about once.
template <class Match>
class TForwardSearch {
public:
    TForwardSearch(std::string_view text, std::string_view word, Match match)
        : text_(text), word_(word), match_(std::move(match)) {}

    // Where the first match at or after `from` starts (npos when none); `found` is what
    // `match` read there.
    size_t Next(size_t from, THeader& found) {
        // The cached answer is reused while `from` lies between the position it was computed from
        // and its match's start, or when no match was left from an earlier position; going back or
        // past the match searches again from `from`.
        if (!valid_ || from < from_ || (at_ != npos && from > start_)) {
            valid_ = true;
            from_ = from;
            at_ = npos;
            start_ = npos;
            // Each occurrence of the word is offered to `match`, which may move `start` back (a
            // header starts at its number, before "obj"); a match starting before `from` is passed
            // over.
            for (size_t k = text_.find(word_, from); k != npos; k = text_.find(word_, k + 1)) {
                size_t start = k;
                if (match_(k, start, found_) && start >= from) {
                    at_ = k;
                    start_ = start;
                    break;
                }
            }
        }
        found = found_;
        return start_;
    }
    size_t Next(size_t from) {
        THeader ignored;
        return Next(from, ignored);
    }

private:
    std::string_view text_;
    std::string_view word_;
    Match match_;
    bool valid_ = false;
    size_t from_ = 0;
    size_t at_ = npos;
    size_t start_ = npos;
    THeader found_;
};

// The dictionary at `p` when one starts there, parsed from the text up to `limit`.
TPDFDictionary* ParseDictionaryAt(TPDFStructure& pool, std::string_view text, size_t p,
                                  size_t limit, size_t& consumed) {
    consumed = 0;
    // Needs "<<" at `p` with two bytes before `limit`; an array, a number or a body cut off there
    // returns null with `consumed` 0.
    if (p >= limit || limit - p < 2 || text.substr(p, 2) != "<<") return nullptr;
    // The pool is cleared once it holds more than RepairPoolValuesKept values, which bounds
    // memory; every caller here finishes with one dictionary before parsing the next.
    if (pool.UsedCount() > RepairPoolValuesKept) pool.Clear();
    // The parser never sees more than MaxDictionaryText bytes of one dictionary, however long the
    // stretch before `limit`.
    const size_t length = std::min(limit - p, MaxDictionaryText);
    return As<TPDFDictionary>(pool.ParseObject(text.substr(p, length), consumed));
}

// After a dictionary that ends at `after`: the end of the stream data that follow it, with
// "endstream", or npos when no stream follows or its end is not found. `objectFollows` tells
// whether the next object (or a trailer, or a table) comes right after an "endobj".
template <class Search, class ObjectFollows>
size_t StreamEnd(std::string_view text, size_t after, const TPDFDictionary& dictionary,
                 Search& endstreams, Search& endobjs, ObjectFollows objectFollows) {
    const size_t n = text.size();
    size_t p = after;
    while (p < n && IsPdfWhite(text[p]))
        ++p;
    // Only "stream" after blanks means stream data; anything else means none, and the scan goes on
    // right after the dictionary.
    if (!text.substr(p).starts_with("stream")) return npos;
    p += 6;
    // Only spaces, tabs, NUL and form feeds are skipped here, then at most one CR and one LF, so
    // data start after "\r\n", "\n" or a lone "\r", and a second line feed is kept as data.
    while (p < n && (text[p] == ' ' || text[p] == '\t' || text[p] == '\0' || text[p] == '\f'))
        ++p;
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
    const size_t start = p;
    // A numeric Length is tried first. When it is not negative and fits in the rest of the file
    // (the unsigned comparison keeps start + declared from overflowing), "endstream" must follow
    // the declared data after at most EndstreamSlack blanks. Length 100 with "\r\nendstream" after
    // the data ends 9 bytes past start + 102.
    if (auto* length = As<TPDFNumeric>(dictionary.GetValue("Length", false))) {
        const int64_t declared = length->AsInteger();
        if (declared >= 0 && static_cast<uint64_t>(declared) <= n - start) {
            size_t q = start + static_cast<size_t>(declared);
            const size_t stop = std::min(n, q + EndstreamSlack);
            while (q < stop && IsPdfWhite(text[q]))
                ++q;
            if (text.substr(q).starts_with(EndstreamKeyword)) return q + EndstreamKeyword.size();
        }
    }
    // Both searches start at the data and only move forward, as each stream the scan asks about
    // starts after the last one.
    const size_t end = endstreams.Next(start);
    // A stream cut short has no "endstream" of its own, and the next one found may lie many
    // objects further on: an "endobj" before it that the next object follows ends it instead.
    const size_t objectEnd = endobjs.Next(start);
    if (objectEnd != npos && (end == npos || objectEnd < end) && objectFollows(objectEnd)) {
        return objectEnd + EndobjKeyword.size();
    }
    // npos when neither keyword ends the stream; the caller then resumes right after the
    // dictionary.
    return end == npos ? npos : end + EndstreamKeyword.size();
}

// Keys of a table's own description, which mean nothing for a rebuilt table.
constexpr std::string_view TableKeys[] = {"Prev",  "XRefStm", "Type",    "W",
                                          "Index", "Length",  "Filter",  "DecodeParms",
                                          "DL",    "F",       "FFilter", "FDecodeParms"};

// Strips the table's own keys. A dictionary with Root is kept whole and overwrites any earlier
// one, so the last Root trailer wins. One without Root sets only those of Info, Encrypt and ID it
// has, leaving the others from earlier trailers.
void TakeTrailer(TRepairScan& scan, TPDFDictionary& dictionary) {
    for (std::string_view key : TableKeys)
        dictionary.RemoveKey(key);
    if (dictionary.IndexOfKey("Root") >= 0) {
        scan.RootTrailer = dictionary.WriteText();
        return;
    }
    auto keep = [&](std::string_view key, std::string& text) {
        if (TPDFObject* value = dictionary.GetValue(key, false)) text = value->WriteText();
    };
    keep("Info", scan.InfoText);
    keep("Encrypt", scan.EncryptText);
    keep("ID", scan.IdText);
}

// A new entry for `number`, or the one it has; npos when the table is full.
size_t EntryFor(TRepairScan& scan, int32_t number) {
    // A number already seen reuses its slot, so Entries keeps the order of first appearance; a new
    // number past EntryLimit is dropped and marks the scan Truncated.
    auto it = scan.EntryIndex.find(number);
    if (it != scan.EntryIndex.end()) return it->second;
    if (static_cast<int64_t>(scan.Entries.size()) >= scan.EntryLimit) {
        scan.Truncated = true;
        return npos;
    }
    scan.EntryIndex.emplace(number, scan.Entries.size());
    scan.Entries.emplace_back();
    return scan.Entries.size() - 1;
}

// Keys only the document information dictionary has among dictionaries without a type (an
// outline item has a Title too).
constexpr std::string_view InfoKeys[] = {"Producer", "Creator", "CreationDate", "ModDate",
                                         "Author"};

// Catalog, ObjStm and XRef types map to their kinds. Any other type name, a Type key giving no
// name, or a Length key (which stream dictionaries carry) make it Plain. So only an untyped
// dictionary without Length that holds one of InfoKeys counts as Info.
TRepairEntry::TKind KindOf(const TPDFDictionary& dictionary) {
    const std::string type = dictionary.TypeName();
    if (type == "Catalog") return TRepairEntry::TKind::Catalog;
    if (type == "ObjStm") return TRepairEntry::TKind::ObjectStream;
    if (type == "XRef") return TRepairEntry::TKind::CrossReference;
    if (!type.empty() || dictionary.IndexOfKey("Type") >= 0 ||
        dictionary.IndexOfKey("Length") >= 0) {
        return TRepairEntry::TKind::Plain;
    }
    for (std::string_view key : InfoKeys) {
        if (dictionary.IndexOfKey(key) >= 0) return TRepairEntry::TKind::Info;
    }
    return TRepairEntry::TKind::Plain;
}

// Plain objects are placed by header offset, members by their container's offset and then member
// index; Newest compares these pairs lexicographically.
std::pair<int64_t, int64_t> PlaceOf(const TRepairEntry& entry) {
    return entry.Compressed ? std::make_pair(entry.ContainerOffset, entry.IndexInContainer)
                            : std::make_pair(entry.Offset, int64_t{-1});
}

// The newest entry of a kind; null when there is none.
const TRepairEntry* Newest(const TRepairScan& scan, TRepairEntry::TKind kind) {
    const TRepairEntry* newest = nullptr;
    for (const TRepairEntry& entry : scan.Entries) {
        if (entry.Kind != kind) continue;
        // Strictly greater, so among equal places the first in Entries stays.
        if (newest == nullptr || PlaceOf(entry) > PlaceOf(*newest)) newest = &entry;
    }
    return newest;
}

}  // namespace

// Only the first HeaderSearchWindow bytes are looked at, and any "%PDF-" or "%!PS-Adobe-" there
// rules the case out. The first "obj" must close a header beginning exactly where blanks and
// comments end: "12 0 obj" passes, while "1 12 0 obj" fails, its header starting at 2, not 0.
bool StartsWithObjectHeader(std::string_view source) {
    const std::string_view head = source.substr(0, HeaderSearchWindow);
    if (head.find("%PDF-") != npos || head.find("%!PS-Adobe-") != npos) return false;
    const size_t start = SkipBlanksAndComments(head, 0);
    const size_t keyword = head.find(ObjKeyword, start);
    THeader header;
    return keyword != npos && ReadHeaderBefore(head, keyword, header) && header.Start == start;
}

// The larger of MinRepairStreams and one stream per BytesPerRepairStream bytes of source.
int64_t RepairStreamLimit(int64_t sourceSize) {
    return std::max(MinRepairStreams, sourceSize / BytesPerRepairStream);
}

int64_t RepairDecodeBudget(int64_t sourceSize) {
    // The size is capped at the int64 maximum divided by RepairDecodedPerByte before multiplying,
    // so the product cannot overflow; small files still get MinRepairDecodeBudget.
    const int64_t most = std::numeric_limits<int64_t>::max() / RepairDecodedPerByte;
    return std::max(MinRepairDecodeBudget, std::min(sourceSize, most) * RepairDecodedPerByte);
}

TRepairScan ScanForObjects(std::string_view source) {
    TRepairScan scan;
    const size_t n = source.size();
    scan.SourceSize = static_cast<int64_t>(n);
    // Entries are capped in proportion to the file size, never below MinRecordedEntries.
    scan.EntryLimit = std::max(MinRecordedEntries, scan.SourceSize / BytesPerRecordedEntry);

    // Accepts an "obj" only when a valid header precedes it and reports where the header's number
    // begins as the match start, so marks are ordered by that start.
    auto header = [source](size_t k, size_t& start, THeader& found) {
        if (!ReadHeaderBefore(source, k, found)) return false;
        start = found.Start;
        return true;
    };
    // Builds a matcher that accepts the word only as a whole token.
    auto keyword = [source](std::string_view word) {
        return [source, word](size_t k, size_t&, THeader&) {
            return StandsAlone(source, k, word.size());
        };
    };
    // These three drive the main loop and nextMark, which ask them with positions that never
    // decrease, so their caches stay valid.
    TForwardSearch headers(source, ObjKeyword, header);
    TForwardSearch trailers(source, TrailerKeyword, keyword(TrailerKeyword));
    TForwardSearch tables(source, XrefKeyword, keyword(XrefKeyword));
    // Stream data may run straight into the keyword.
    auto anywhere = [](size_t, size_t&, THeader&) { return true; };
    TForwardSearch endstreams(source, EndstreamKeyword, anywhere);
    TForwardSearch endobjs(source, EndobjKeyword, anywhere);
    TPDFStructure pool;

    // Where the next thing the scan knows of starts: an object, a trailer or a table.
    auto nextMark = [&](size_t from) {
        return std::min({headers.Next(from), trailers.Next(from), tables.Next(from)});
    };

    // Whether a mark comes right after an "endobj" that may end a stream cut short. These
    // questions are asked in the order of the file but ahead of the scan, so they have searches
    // of their own; several streams asking about the same "endobj" read its blanks once.
    TForwardSearch aheadHeaders(source, ObjKeyword, header);
    TForwardSearch aheadTrailers(source, TrailerKeyword, keyword(TrailerKeyword));
    TForwardSearch aheadTables(source, XrefKeyword, keyword(XrefKeyword));
    size_t askedEnd = npos;
    bool followed = false;
    auto objectFollows = [&](size_t objectEnd) {
        if (objectEnd != askedEnd) {
            askedEnd = objectEnd;
            const size_t at = SkipBlanksAndComments(source, objectEnd + EndobjKeyword.size(), n);
            // True only when a header, trailer or xref token begins exactly at the first byte
            // after the blanks and comments that follow "endobj".
            followed = aheadHeaders.Next(at) == at || aheadTrailers.Next(at) == at ||
                       aheadTables.Next(at) == at;
        }
        return followed;
    };

    size_t open = npos;  // the entry whose end is not known yet
    size_t pos = 0;
    while (pos < n) {
        THeader object;
        const size_t header = headers.Next(pos, object);
        const size_t trailer = trailers.Next(pos);
        const size_t mark = std::min({header, trailer, tables.Next(pos)});
        if (mark == npos) break;
        // The open entry ends where the next mark starts, so a plain object's stretch runs from
        // its header to whatever the scan meets next; with no later mark it keeps End at the file
        // size.
        if (open != npos) scan.Entries[open].End = static_cast<int64_t>(mark);
        open = npos;

        if (mark != header) {
            // The scan moves past the keyword; after "xref" nothing more is read, and the next
            // round searches on from there.
            pos = mark + (mark == trailer ? TrailerKeyword.size() : XrefKeyword.size());
            if (mark != trailer) continue;
            // The trailer dictionary is parsed only up to the next mark, so one cut off
            // mid-dictionary cannot swallow the object after it; when none parses, the scan
            // resumes after the keyword.
            const size_t limit = std::min(nextMark(pos), n);
            const size_t p = SkipBlanksAndComments(source, pos, limit);
            size_t consumed = 0;
            if (TPDFDictionary* dictionary = ParseDictionaryAt(pool, source, p, limit, consumed)) {
                TakeTrailer(scan, *dictionary);
                pos = p + consumed;
            }
            continue;
        }

        // The body is searched from the byte after "obj"; when it holds no dictionary, pos stays
        // there and the next round looks for marks inside the body.
        pos = object.BodyStart;
        // The same limit keeps a dictionary from running into the next header, trailer or table.
        const size_t limit = std::min(nextMark(pos), n);
        const size_t p = SkipBlanksAndComments(source, pos, limit);
        size_t consumed = 0;
        auto kind = TRepairEntry::TKind::Plain;
        if (TPDFDictionary* dictionary = ParseDictionaryAt(pool, source, p, limit, consumed)) {
            pos = p + consumed;
            kind = KindOf(*dictionary);
            const size_t end =
                StreamEnd(source, pos, *dictionary, endstreams, endobjs, objectFollows);
            // Skipping the stream data keeps an "obj" or "trailer" inside it from being taken for
            // a mark.
            if (end != npos) pos = end;
            // A cross-reference stream is a trailer, not an object of the document: writing it
            // back, or taking it for an object something refers to, would only do harm.
            if (kind == TRepairEntry::TKind::CrossReference) {
                TakeTrailer(scan, *dictionary);
                continue;
            }
        }
        // A number the full table has no room for is skipped, and no entry stays open, so the next
        // mark closes nothing.
        const size_t slot = EntryFor(scan, object.Number);
        if (slot == npos) continue;
        TRepairEntry& entry = scan.Entries[slot];
        // A later definition of a number replaces every field of the earlier one while keeping its
        // place in Entries.
        entry = TRepairEntry{};
        entry.ObjectNumber = object.Number;
        entry.Generation = object.Generation;
        entry.Offset = static_cast<int64_t>(object.Start);
        // Provisional until the next mark is met.
        entry.End = static_cast<int64_t>(n);
        entry.Kind = kind;
        open = slot;
    }
    return scan;
}

void IndexObjectStreams(TRepairScan& scan, const TRepairMemberReader& read) {
    // Containers are copied out because EntryFor may grow Entries below, which would leave
    // references into it dangling.
    std::vector<TRepairEntry> streams;
    for (const TRepairEntry& entry : scan.Entries) {
        // Only plain object-stream entries not read by an earlier call are taken: those deferred
        // before or left out at a limit.
        if (!entry.Compressed && entry.Kind == TRepairEntry::TKind::ObjectStream &&
            scan.StreamsRead.count(entry.ObjectNumber) == 0) {
            streams.push_back(entry);
        }
    }
    // File order means a member defined in several containers meets the later container last.
    std::sort(streams.begin(), streams.end(),
              [](const TRepairEntry& a, const TRepairEntry& b) { return a.Offset < b.Offset; });

    // Counts only this call's deferrals, which HasDeferredStreams reads.
    scan.Deferred = 0;
    // Member dictionaries are only looked at for what no trailer gave.
    const bool wantCatalog = scan.RootTrailer.empty();
    const int64_t streamLimit = RepairStreamLimit(scan.SourceSize);
    const int64_t budget = RepairDecodeBudget(scan.SourceSize);
    TPDFStructure pool;
    for (const TRepairEntry& container : streams) {
        // The count of containers read over all calls and the decoded bytes summed so far each
        // stop the loop and mark the scan Truncated.
        if (static_cast<int64_t>(scan.StreamsRead.size()) >= streamLimit ||
            scan.DecodedBytes >= budget) {
            scan.Truncated = true;
            break;
        }
        // `members` lives until the end of this round, so the member texts its Keep holds stay
        // readable for the parses below.
        TRepairMembers members = read(container);
        // A deferred container is neither counted nor put in StreamsRead, so the next call tries
        // it again.
        if (members.Deferred) {
            ++scan.Deferred;
            continue;
        }
        scan.StreamsRead.insert(container.ObjectNumber);
        // A negative byte count from the reader adds nothing.
        scan.DecodedBytes += std::max<int64_t>(members.DecodedBytes, 0);
        for (size_t k = 0; k < members.Members.size(); ++k) {
            const auto [number, text] = members.Members[k];
            // Member numbers outside 1 to the int32 maximum are skipped.
            if (number < 1 || number > std::numeric_limits<int32_t>::max()) continue;
            auto known = scan.EntryIndex.find(static_cast<int32_t>(number));
            // If a deferred container at offset 500 is read in a later call, after one at offset
            // 900 already gave number 7, the check keeps the offset-900 member, since 900 > 500.
            if (known != scan.EntryIndex.end()) {
                const TRepairEntry& entry = scan.Entries[known->second];
                // A plain definition wins, and so does a later object stream.
                if (!entry.Compressed || entry.ContainerOffset > container.Offset) continue;
            }
            const size_t slot = EntryFor(scan, static_cast<int32_t>(number));
            if (slot == npos) continue;
            TRepairEntry& entry = scan.Entries[slot];
            // A member entry has generation 0 and no offset; ContainerNumber and IndexInContainer
            // locate it inside its container.
            entry = TRepairEntry{};
            entry.ObjectNumber = static_cast<int32_t>(number);
            entry.Compressed = true;
            entry.ContainerNumber = container.ObjectNumber;
            entry.IndexInContainer = static_cast<int64_t>(k);
            entry.ContainerOffset = container.Offset;
            // Member texts are parsed only when no trailer gave a Root. Then only a catalog or
            // information dictionary changes the kind; an object-stream or cross-reference
            // dictionary inside a member stays Plain.
            if (!wantCatalog) continue;
            size_t consumed = 0;
            const size_t p = SkipBlanksAndComments(text, 0, text.size());
            TPDFDictionary* dictionary = ParseDictionaryAt(pool, text, p, text.size(), consumed);
            if (dictionary != nullptr) {
                const TRepairEntry::TKind kind = KindOf(*dictionary);
                if (kind == TRepairEntry::TKind::Catalog || kind == TRepairEntry::TKind::Info) {
                    entry.Kind = kind;
                }
            }
        }
    }
}

bool HasDeferredStreams(const TRepairScan& scan) {
    return scan.Deferred > 0;
}

// Object-stream entries count because their members may hold the catalog; they keep that kind
// after being read, so the answer stays true once one was seen.
bool CatalogPossible(const TRepairScan& scan) {
    return !scan.RootTrailer.empty() ||
           std::any_of(scan.Entries.begin(), scan.Entries.end(), [](const TRepairEntry& entry) {
               return entry.Kind == TRepairEntry::TKind::Catalog ||
                      entry.Kind == TRepairEntry::TKind::ObjectStream;
           });
}

void ForEachScannedObject(const TRepairScan& scan, TScannedPlace place,
                          const std::function<void(const TRepairEntry& entry)>& take) {
    // Plain selects the entries from the scan itself, InObjectStream the members; each is passed
    // in Entries order.
    const bool compressed = place == TScannedPlace::InObjectStream;
    for (const TRepairEntry& entry : scan.Entries) {
        if (entry.Compressed == compressed) take(entry);
    }
}

bool StartsWithHeaderOf(std::string_view text, int32_t number) {
    size_t i = 0;
    auto blanks = [&]() {
        const size_t start = i;
        while (i < text.size() && IsPdfWhite(text[i]))
            ++i;
        return i > start;
    };
    auto digits = [&]() {
        const size_t start = i;
        while (i < text.size() && IsPdfDigit(text[i]))
            ++i;
        return text.substr(start, i - start);
    };
    // Leading blanks are optional, but blanks between the number, the generation and "obj" are
    // required. The generation may be any digits, and nothing after "obj" is checked: " 7 0 obj<<"
    // matches 7, while "70 0 obj" does not.
    blanks();
    const std::string_view own = digits();
    int64_t value = 0;
    // A run too long for int64 names no object.
    if (own.empty() || !ParseWholeInteger(own, value) || value != number || !blanks() ||
        digits().empty() || !blanks()) {
        return false;
    }
    return text.substr(i).starts_with(ObjKeyword);
}

bool RepairCatalog(const TRepairScan& scan, int32_t& number, int32_t& generation) {
    // Newest by file place: a catalog in an object stream at 2000 beats a plain one at 1000, and a
    // plain one at 1000 beats a member of a container at 500.
    const TRepairEntry* catalog = Newest(scan, TRepairEntry::TKind::Catalog);
    if (catalog == nullptr) return false;
    number = catalog->ObjectNumber;
    generation = catalog->Generation;
    return true;
}

std::string RepairTrailerText(const TRepairScan& scan) {
    // A Root trailer is returned as found, so Info, Encrypt and ID from other trailers and the
    // catalogs found are not used.
    if (!scan.RootTrailer.empty()) return scan.RootTrailer;
    // Size is one past the largest number seen, members included, and 1 with no entries; numbers
    // up to 12 with newest catalog 3 0 and nothing else give "<< /Root 3 0 R /Size 13 >>".
    int64_t largest = 0;
    for (const TRepairEntry& entry : scan.Entries)
        largest = std::max<int64_t>(largest, entry.ObjectNumber);
    std::string text = "<<";
    int32_t number = 0;
    int32_t generation = 0;
    if (RepairCatalog(scan, number, generation)) {
        text += " /Root " + std::to_string(number) + " " + std::to_string(generation) + " R";
    }
    // An Info value from a trailer wins over the newest untyped dictionary holding information
    // keys.
    if (!scan.InfoText.empty()) {
        text += " /Info " + scan.InfoText;
    } else if (const TRepairEntry* info = Newest(scan, TRepairEntry::TKind::Info)) {
        text += " /Info " + std::to_string(info->ObjectNumber) + " " +
                std::to_string(info->Generation) + " R";
    }
    if (!scan.EncryptText.empty()) text += " /Encrypt " + scan.EncryptText;
    if (!scan.IdText.empty()) text += " /ID " + scan.IdText;
    text += " /Size " + std::to_string(largest + 1) + " >>";
    return text;
}

}  // namespace pdf
