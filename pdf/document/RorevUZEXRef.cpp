#include "RorevUZEXRef.h"

#include <algorithm>
#include <array>
#include <limits>

#include "RorevUZEFlate.h"
#include "RorevUZELimits.h"
#include "RorevUZEStructure.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

// Windows that overlap by one byte less than the keyword cannot split it unseen.
constexpr int64_t EofOverlap = 4;
constexpr int64_t StartXrefOverlap = 8;
constexpr int64_t TableRowSize = 20;
constexpr int64_t ShortestRowText = 18;  // the bytes of a row that are read
constexpr int MaxFieldWidth = 8;

constexpr std::string_view TrailerKeyword = "trailer";
constexpr std::string_view StartXrefKeyword = "startxref";

inline bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// An optionally signed decimal integer after optional leading blanks, the whole text;
// anything else, including a value beyond int64, gives `fallback`.
int64_t ParseInteger(std::string_view text, int64_t fallback) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    int64_t value = 0;
    return ParseWholeInteger(text.substr(i), value, true) ? value : fallback;
}

// Start of "number generation obj" whose " obj" is at `obj` in `text`: back over the two
// numbers and the blanks between them. Where the window holds less, as far back as it goes.
size_t ObjectHeaderStart(std::string_view text, size_t obj) {
    size_t i = obj;
    for (int number = 0; number < 2; ++number) {
        while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\r' ||
                         text[i - 1] == '\n' || text[i - 1] == '\f' || text[i - 1] == '\0'))
            --i;
        while (i > 0 && IsPdfDigit(text[i - 1]))
            --i;
    }
    return i;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

// The last positive number on a line of its own (after trimming and cutting comments).
int64_t LastPositiveLineNumber(std::string_view text) {
    int64_t result = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') {
            ++end;
        }
        std::string_view line = Trim(text.substr(start, end - start));
        line = Trim(line.substr(0, line.find('%')));
        int64_t value = ParseInteger(line, 0);
        if (value > 0) result = value;
        if (end >= text.size()) break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return result;
}

// Backward search in windows of BackwardSearchWindow that overlap by `overlap` bytes, over
// [0, end). The offset of the last match in the window that first holds one, or -1.
int64_t SearchBackward(std::string_view source, int64_t end, std::string_view word,
                       int64_t overlap) {
    int64_t p = end;
    for (;;) {
        p = std::max<int64_t>(p - BackwardSearchWindow, 0);
        int64_t count = std::min(BackwardSearchWindow, end - p);
        std::string_view window = source.substr(static_cast<size_t>(p), static_cast<size_t>(count));
        size_t found = window.rfind(word);
        if (found != std::string_view::npos) return p + static_cast<int64_t>(found);
        if (p == 0) return -1;
        p += overlap;
    }
}

bool IsObjectNumber(int64_t number) {
    return number >= 0 && number <= INT32_MAX;
}

// A dictionary value that is a direct number, rounded.
std::optional<int64_t> NumberValue(const TPDFDictionary& dictionary, std::string_view key) {
    if (auto* number = As<TPDFNumeric>(dictionary.GetValue(key))) return number->AsInteger();
    return std::nullopt;
}

int64_t NumberOrZero(const TPDFObject* value) {
    auto* number = As<TPDFNumeric>(value);
    return number != nullptr ? number->AsInteger() : 0;
}

// Big-endian unsigned field; values beyond int64 saturate rather than turn negative.
int64_t ReadField(std::string_view data, size_t& at, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
    }
    at += static_cast<size_t>(width);
    return value > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(value);
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// A run of digits; a value beyond int64 saturates.
int64_t SaturatedDigits(std::string_view digits) {
    int64_t value = 0;
    return ParseWholeInteger(digits, value) ? value : INT64_MAX;
}

// A column of a row: digits between optional blanks; anything else gives 0.
int64_t ColumnValue(std::string_view field) {
    while (!field.empty() && field.front() == ' ')
        field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    if (field.empty() || !std::all_of(field.begin(), field.end(), IsPdfDigit)) return 0;
    return SaturatedDigits(field);
}

// Rows end with two end-of-line bytes, or with a single one in files that write 19-byte rows.
// A single end-of-line byte followed by the next row's digit or by "trailer" means the
// shorter form.
size_t RowLength(std::string_view row) {
    if (row.size() < static_cast<size_t>(TableRowSize)) return row.size();
    if (IsPdfDigit(row[19])) return 19;
    if (IsLineEnd(row[18]) && !IsLineEnd(row[19])) return 19;
    return 20;
}

// Big-endian field of any width; `fits` turns false when the value needs more than 63 bits.
uint64_t FittingField(std::string_view data, size_t& at, int64_t width, bool& fits) {
    uint64_t value = 0;
    for (char c : data.substr(at, static_cast<size_t>(width))) {
        if ((value >> 55) != 0) fits = false;
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    at += static_cast<size_t>(width);
    return value;
}

}  // namespace

TPDFXRefReader::TPDFXRefReader(std::string_view source, const TXRefRules& rules)
    : source_(source), rules_(rules) {}

std::string_view TPDFXRefReader::View(int64_t offset, int64_t count) const {
    const auto size = static_cast<int64_t>(source_.size());
    if (offset < 0) offset = 0;
    if (count <= 0 || offset >= size) return {};
    count = std::min(count, size - offset);
    return source_.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
}

std::string TPDFXRefReader::ReadWindow(int64_t offset, int64_t count) const {
    return std::string(View(offset, count));
}

int64_t TPDFXRefReader::FindStartXref() {
    const int64_t size = SourceSize();
    int64_t end = -1;
    std::string_view tail = View(size - TailCheckWindow, TailCheckWindow);
    size_t marker = tail.find("%%E");
    if (marker != std::string_view::npos && !tail.substr(marker).starts_with("%%EOF")) {
        // A file cut inside its end-of-file marker.
        end = static_cast<int64_t>(source_.rfind("%%E"));
    } else {
        end = SearchBackward(source_, size, "%%EOF", EofOverlap);
        if (end < 0) return 0;
    }
    int64_t start = SearchBackward(source_, end, StartXrefKeyword, StartXrefOverlap);
    if (start < 0) return 0;
    int64_t from = start + static_cast<int64_t>(StartXrefKeyword.size());
    return LastPositiveLineNumber(View(from, end - from));
}

bool TPDFXRefReader::ReadSection(int64_t offset) {
    return Run(Kind::Probe, offset);
}

bool TPDFXRefReader::ReadTableSection(int64_t position) {
    return Run(Kind::Table, position);
}

bool TPDFXRefReader::ReadStreamSection(int64_t position) {
    return Run(Kind::Stream, position);
}

bool TPDFXRefReader::Spend(int64_t bytes) {
    bytes = std::max<int64_t>(bytes, 0);
    if (OnSpend) {
        if (!OnSpend(bytes)) workLeft_ = -1;
        return workLeft_ >= 0;
    }
    workLeft_ -= bytes;
    return workLeft_ >= 0;
}

void TPDFXRefReader::Report(bool hybrid, int64_t first, int64_t k, int64_t a, char type,
                            int64_t b) {
    if (type == 'n' && OnObjectOffset) OnObjectOffset(a);
    // `first` may be anything the file says; once it is at most INT32_MAX the sum cannot
    // overflow, since k is bounded by the data.
    if (first > INT32_MAX || !IsObjectNumber(first + k)) return;
    const auto& report = hybrid ? OnHybridEntry : OnEntry;
    if (report) report(static_cast<int32_t>(first + k), a, type, b);
}

TPDFDictionary* TPDFXRefReader::ParseDictionary(std::string_view text, size_t& consumed,
                                                TPDFStructure& pool) {
    consumed = 0;
    return As<TPDFDictionary>(Parse ? Parse(text, consumed) : pool.ParseObject(text, consumed));
}

// Sections link to older sections through "XRefStm" and "Prev". The chain is followed with
// an explicit stack, in the order a depth-first recursion would take, so that a long chain
// cannot exhaust the call stack.
bool TPDFXRefReader::Run(Kind kind, int64_t position) {
    stack_.clear();
    states_.clear();
    workLeft_ = OnSpend ? 0 : XRefWorkAllowance + XRefWorkPerFileByte * SourceSize();
    TPDFStructure pool;

    std::optional<bool> final;
    auto deliver = [&](bool result) {
        if (stack_.empty()) {
            final = result;
        } else if (stack_.back().Stage == 2) {
            // Only the "Prev" result counts; the "XRefStm" one is dropped.
            stack_.back().Result = result;
        }
    };

    if (auto result = Enter(kind, position, pool)) return *result;
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        if (frame.Stage < 2) {
            std::optional<int64_t> next = frame.Stage == 0 ? frame.Next.XRefStm : frame.Next.Prev;
            ++frame.Stage;  // `frame` may move when Enter pushes
            if (next) {
                if (auto result = Enter(Kind::Probe, *next, pool)) deliver(*result);
            }
            continue;
        }
        Frame done = frame;
        stack_.pop_back();
        states_[done.Target] = done.Result ? State::Succeeded : State::Failed;
        if (!done.Result && done.Reported && OnSection) OnSection(-done.Offset);
        deliver(done.Result);
    }
    return final.value_or(false);
}

std::optional<bool> TPDFXRefReader::Enter(Kind kind, int64_t position, TPDFStructure& pool) {
    const bool reported = kind == Kind::Probe;
    // Where the section really starts, which a startxref a few bytes off only comes near: an
    // update that links back to this section must name that place.
    int64_t offset = position;
    std::optional<int64_t> target;
    // What the loop check knows the section by.
    std::optional<int64_t> key;
    if (kind == Kind::Probe && rules_.Probe == TXRefRules::TProbe::Dictionary) {
        if (offset < 0) return false;
        key = offset;
        if (auto known = states_.find(offset); known != states_.end())
            return known->second != State::Failed;
        const int64_t start = std::max<int64_t>(offset - SectionProbeLead, 0);
        std::string_view window = View(start, DirectSectionWindow);
        Spend(static_cast<int64_t>(window.size()));
        constexpr auto npos = std::string_view::npos;
        size_t x = window.find("xref");
        const size_t t = window.find("txref");
        const size_t d = window.find("<<");
        // The offset may point a little before the keyword, at the tail of a "startxref".
        if (t != npos && x != npos && t < x && d == npos) x = window.find("xref", t + 5);
        bool table = false;
        if (x != npos) {
            table = d == npos || d < x || window.find("xref\n0 0") != npos;
            // A table keyword followed by its first subsection (any end-of-line) or, in an
            // empty table, by "trailer" is a table even when the trailer's "<<" already shows.
            if (!table && (x == 0 || window[x - 1] != 't')) {
                size_t j = x + 4;
                while (j < window.size() &&
                       (window[j] == ' ' || IsLineEnd(window[j]) || window[j] == '\t' ||
                        window[j] == '\f' || window[j] == 0))
                    ++j;
                table = j < window.size() && (IsPdfDigit(window[j]) || window[j] == 't');
            }
        }
        if (table) {
            kind = Kind::Table;
            target = start + static_cast<int64_t>(x) + 4;
        } else if (d != npos) {
            kind = Kind::Stream;
            target = start + static_cast<int64_t>(d);
        }
    } else if (kind == Kind::Probe) {
        // A negative offset cannot name a section, and its negation would read as a
        // valid one.
        if (offset < 0) return false;
        const int64_t start = std::max<int64_t>(offset - SectionProbeLead, 0);
        std::string_view probe = View(start, SectionProbeWindow);
        size_t t = probe.find("txref");
        size_t x = probe.find("xref");
        size_t o = probe.find(" obj");
        // The "xref" of a "startxref" does not start a table.
        if (t != std::string_view::npos && x == t + 1) x = std::string_view::npos;
        if (x == std::string_view::npos && o != std::string_view::npos) {
            kind = Kind::Stream;
            target = start + static_cast<int64_t>(o) + 4;
            offset = start + static_cast<int64_t>(ObjectHeaderStart(probe, o));
        } else if (x != std::string_view::npos && (o == std::string_view::npos || o > x)) {
            kind = Kind::Table;
            target = start + static_cast<int64_t>(x) + 4;
            offset = start + static_cast<int64_t>(x);
        }
    } else if (position >= 0) {
        target = position;
    }
    if (!key) key = target;

    if (key && kind != Kind::Probe) {
        // A section already read (or being read, when the chain loops) ends the chain here.
        auto known = states_.find(*key);
        if (known != states_.end()) return known->second != State::Failed;
    }

    if (reported && OnSection) OnSection(offset);
    auto fail = [&]() {
        if (reported && OnSection) OnSection(-offset);
        return false;
    };
    if (!target || workLeft_ < 0) return fail();

    states_[*key] = State::Reading;
    std::optional<Links> links =
        kind == Kind::Table ? ReadTableData(*target, pool) : ReadStreamData(*target, pool);
    pool.Clear();
    if (!links) {
        states_[*key] = State::Failed;
        return fail();
    }
    if (!links->XRefStm && !links->Prev) {
        states_[*key] = State::Succeeded;
        return true;
    }
    Frame frame;
    frame.Offset = offset;
    frame.Reported = reported;
    frame.Target = *key;
    frame.Next = *links;
    stack_.push_back(frame);
    return std::nullopt;
}

std::optional<TPDFXRefReader::Links> TPDFXRefReader::ReadTableData(int64_t p, TPDFStructure& pool) {
    const int64_t size = SourceSize();
    const int64_t begin = p;
    if (rules_.Rows == TXRefRules::TRows::Columns) {
        int64_t first = 0;
        int64_t count = 0;
        while (ReadColumnHeader(p, first, count))
            ReadColumnRows(p, first, count);
    } else if (!ReadLineRows(p)) {
        return std::nullopt;
    }
    Spend(p - begin);

    if (p >= size) return std::nullopt;
    size_t found = source_.find(TrailerKeyword, static_cast<size_t>(std::max<int64_t>(p, 0)));
    if (found == std::string_view::npos) return std::nullopt;
    Spend(static_cast<int64_t>(found) - p);

    TPDFDictionary* dictionary = ParseTrailer(static_cast<int64_t>(found), pool);
    if (dictionary == nullptr) return std::nullopt;
    if (OnTrailer) OnTrailer(dictionary->WriteText());
    if (OnTrailerValue) OnTrailerValue(*dictionary);

    Links links;
    links.Prev = NumberValue(*dictionary, "Prev");
    if (rules_.PrevBelowOneEnds && links.Prev && *links.Prev < 1) links.Prev.reset();
    const std::optional<int64_t> hybrid = NumberValue(*dictionary, "XRefStm");
    if (rules_.Hybrid == TXRefRules::THybrid::EntriesOnly) {
        if (hybrid) ReadHybridEntries(*hybrid, pool);
    } else {
        links.XRefStm = hybrid;
    }
    return links;
}

bool TPDFXRefReader::ReadLineRows(int64_t& p) {
    const int64_t size = SourceSize();
    for (;;) {
        std::string_view header = View(p, SubsectionHeaderWindow);
        if (header.substr(0, 3).find('%') != std::string_view::npos ||
            header.find(TrailerKeyword) != std::string_view::npos) {
            break;
        }
        // Header "first count": every digit it needs must lie inside the window.
        const size_t n = header.size();
        size_t i = 0;
        while (i < n && !IsPdfDigit(header[i]))
            ++i;
        size_t j = i;
        while (j < n && IsPdfDigit(header[j]))
            ++j;
        size_t k = j + 1;
        while (k < n && !IsPdfDigit(header[k]))
            ++k;
        size_t m = k;
        while (m < n && IsPdfDigit(header[m]))
            ++m;
        if (i >= n || j >= n || k >= n || m >= n) return false;
        const int64_t first = ParseInteger(header.substr(i, j - i), -1);
        int64_t count = ParseInteger(header.substr(k, m - k), 0);
        if (first < 0 || count <= 0) {
            p += static_cast<int64_t>(m);
            break;
        }
        size_t d = m + 1;
        while (d < n && !IsPdfDigit(header[d]))
            ++d;
        if (d >= n) return false;
        p += static_cast<int64_t>(d);

        // Rows are read from the file, so the file bounds how many there can be.
        count = std::min(count, (size - p) / ShortestRowText + 1);
        std::string_view rows = View(p, count * TableRowSize);
        size_t s = 0;
        for (int64_t row = 0; row < count && s + ShortestRowText <= rows.size(); ++row) {
            const int64_t offset = ParseInteger(rows.substr(s, 10), 0);
            const int64_t generation = ParseInteger(rows.substr(s + 11, 5), 0);
            const char type = rows[s + 17];
            Report(false, first, row, offset, type, generation);
            s += ShortestRowText;
            while (s < rows.size() && (rows[s] == '\r' || rows[s] == '\n' || rows[s] == ' '))
                ++s;
        }
        p += static_cast<int64_t>(s);
    }
    return true;
}

bool TPDFXRefReader::ReadColumnHeader(int64_t& p, int64_t& first, int64_t& count) {
    std::string_view window = View(p, SubsectionHeaderWindow);
    if (window.substr(0, 3).find('%') != std::string_view::npos ||
        window.find(TrailerKeyword) != std::string_view::npos) {
        return false;
    }
    size_t i = 0;
    while (i < window.size() && !IsPdfDigit(window[i]))
        ++i;
    if (i == window.size()) return false;
    p += static_cast<int64_t>(i);
    window = View(p, SubsectionHeaderWindow);

    i = 0;
    size_t runStart = i;
    while (i < window.size() && IsPdfDigit(window[i]))
        ++i;
    first = SaturatedDigits(window.substr(runStart, i - runStart));
    while (i < window.size() && !IsPdfDigit(window[i]))
        ++i;
    runStart = i;
    while (i < window.size() && IsPdfDigit(window[i]))
        ++i;
    if (i >= window.size() || runStart == i) return false;
    count = SaturatedDigits(window.substr(runStart, i - runStart));
    if (window[i] != '\r' && window[i] != '\n' && window[i] != ' ') return false;
    while (i < window.size() && !IsPdfDigit(window[i]) && window[i] != '-')
        ++i;
    p += static_cast<int64_t>(i);
    return count > 0;
}

void TPDFXRefReader::ReadColumnRows(int64_t& p, int64_t first, int64_t count) {
    const int64_t remaining = SourceSize() - p;
    if (remaining <= 0) return;
    // Rows take at least 19 bytes, so the file bounds how many can follow.
    const int64_t possible = std::min(count, remaining / 19 + 1);
    std::string_view block = View(p, possible * TableRowSize);
    size_t used = 0;
    for (int64_t k = 0; k < possible; ++k) {
        if (block.size() - used < static_cast<size_t>(ShortestRowText)) break;
        std::string_view row = block.substr(used, static_cast<size_t>(TableRowSize));
        const int64_t offset = ColumnValue(row.substr(0, 10));
        const int64_t generation = std::min<int64_t>(ColumnValue(row.substr(11, 5)), INT32_MAX);
        used += RowLength(row);
        Report(false, first, k, offset, row[17], generation);
    }
    p += static_cast<int64_t>(used);
}

TPDFDictionary* TPDFXRefReader::ParseTrailer(int64_t found, TPDFStructure& pool) {
    std::string_view trailer = View(found, TrailerWindow);
    if (trailer.find("<<") == std::string_view::npos ||
        trailer.find(">>") == std::string_view::npos) {
        return nullptr;
    }
    if (rules_.Trailer == TXRefRules::TTrailer::AfterKeyword) {
        trailer.remove_prefix(TrailerKeyword.size());
    } else {
        trailer = trailer.substr(trailer.find("<<"));
        // The window may cut the text after the last ">>" it shows.
        trailer.remove_suffix(1);
        const size_t close = trailer.rfind(">>");
        if (close == std::string_view::npos || close < 2) return nullptr;
        trailer = trailer.substr(0, close + 2);
    }
    size_t parsed = 0;
    TPDFDictionary* dictionary = ParseDictionary(trailer, parsed, pool);
    Spend(static_cast<int64_t>(parsed));
    return dictionary;
}

// A hybrid file's table names a cross-reference stream ("XRefStm") holding the objects it
// cannot describe, those inside object streams; read for those alone, it is not looked for
// beyond the "<<" near its offset.
void TPDFXRefReader::ReadHybridEntries(int64_t offset, TPDFStructure& pool) {
    if (offset <= 0 || !states_.emplace(offset, State::Succeeded).second) return;
    const int64_t start = std::max<int64_t>(offset - SectionProbeLead, 0);
    const size_t open = View(start, DirectSectionWindow).find("<<");
    if (open != std::string_view::npos)
        ReadStreamData(start + static_cast<int64_t>(open), pool, true);
}

std::optional<TPDFXRefReader::Links> TPDFXRefReader::ReadStreamData(int64_t p, TPDFStructure& pool,
                                                                    bool hybrid) {
    std::string_view window = View(p, LongStreamDictionaryWindow);
    size_t end = 0;
    TPDFDictionary* dictionary = ParseDictionary(window, end, pool);
    Spend(static_cast<int64_t>(end));
    if (dictionary == nullptr) return std::nullopt;
    auto* type = As<TPDFName>(dictionary->GetValue("Type"));
    if (type == nullptr || type->Value != "XRef") return std::nullopt;
    if (OnTrailerValue && !hybrid) OnTrailerValue(*dictionary);
    if (As<TPDFNumeric>(dictionary->GetValue("Size")) == nullptr) return std::nullopt;

    Links links;
    if (auto prev = NumberValue(*dictionary, "Prev"); prev && *prev >= 1) links.Prev = prev;
    // Taken before decoding, which must not show in the reported dictionary.
    const std::string text = OnTrailer && !hybrid ? dictionary->WriteText() : std::string();

    // The data starts after "stream" and its end of line. Anything the dictionary holds
    // is skipped, so a "stream" inside it does not count.
    size_t keyword = window.find("stream", end);
    Spend(
        static_cast<int64_t>((keyword == std::string_view::npos ? window.size() : keyword) - end));
    auto length = NumberValue(*dictionary, "Length");
    if (keyword != std::string_view::npos && length) {
        size_t q = keyword + 6;
        while (q < window.size() &&
               (window[q] == '\0' || window[q] == '\t' || window[q] == '\f' || window[q] == ' ')) {
            ++q;
        }
        bool lineEnd = false;
        if (q < window.size() && window[q] == '\r') {
            lineEnd = true;
            ++q;
            if (q < window.size() && window[q] == '\n') ++q;
        } else if (q < window.size() && window[q] == '\n') {
            lineEnd = true;
            ++q;
        }
        if (lineEnd) {
            std::string_view raw = View(p + static_cast<int64_t>(q), *length);
            Spend(static_cast<int64_t>(raw.size()));
            if (dictionary->GetValue("Filter") == nullptr) {
                ReportStreamEntries(*dictionary, raw, hybrid);
            } else {
                // A stream of its own, outside any pool: its bytes are needed only here.
                TPDFStream stream(pool, dictionary);
                stream.RawData.assign(raw);
                std::string decoded = DecodeStreamFilters(stream, rules_.DecodeLimit);
                if (Spend(static_cast<int64_t>(decoded.size()))) {
                    ReportStreamEntries(*dictionary, decoded, hybrid);
                }
            }
        }
    }

    if (OnTrailer && !hybrid) OnTrailer(text);
    return links;
}

void TPDFXRefReader::ReportStreamEntries(const TPDFDictionary& dictionary, std::string_view data,
                                         bool hybrid) {
    const bool fitting = rules_.Fields == TXRefRules::TFields::Fitting;
    auto* widths = As<TPDFArray>(dictionary.GetValue("W"));
    if (widths == nullptr || widths->Count() < 3) return;
    std::array<int64_t, 3> w{};
    int64_t total = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t width = NumberOrZero(widths->ItemAt(i));
        // Wider fields cannot hold a 64-bit number; a negative width means nothing.
        if (width < 0 || (!fitting && width > MaxFieldWidth)) return;
        // Wider than the data, no entry fits, and the sum cannot overflow.
        if (fitting) width = std::min<int64_t>(width, static_cast<int64_t>(data.size()) + 1);
        w[static_cast<size_t>(i)] = width;
        total += w[static_cast<size_t>(i)];
    }
    // Entries of no bytes at all would let "Size" alone drive the loop.
    if (total == 0) return;

    std::vector<std::pair<int64_t, int64_t>> subsections;
    if (auto* index = As<TPDFArray>(dictionary.GetValue("Index"))) {
        for (int32_t i = 0; i + 1 < index->Count(); i += 2) {
            subsections.emplace_back(NumberOrZero(index->ItemAt(i)),
                                     NumberOrZero(index->ItemAt(i + 1)));
        }
    } else {
        subsections.emplace_back(0, NumberOrZero(dictionary.GetValue("Size")));
    }

    size_t at = 0;
    for (auto [first, count] : subsections) {
        for (int64_t k = 0; k < count; ++k) {
            if (data.size() - at < static_cast<size_t>(total)) return;
            if (fitting) {
                bool fits = true;
                const uint64_t t = FittingField(data, at, w[0], fits);
                const uint64_t a = FittingField(data, at, w[1], fits);
                const uint64_t b = FittingField(data, at, w[2], fits);
                const uint64_t kind = w[0] > 0 ? t : 1;
                if (!fits || kind > 2 || b > uint64_t{INT32_MAX}) continue;
                const char type = kind == 0 ? 'f' : kind == 1 ? 'n' : 'c';
                // A subsection numbered from below 0 places its objects but numbers none.
                Report(hybrid, first < 0 ? INT64_MAX : first, k, static_cast<int64_t>(a), type,
                       static_cast<int64_t>(b));
                continue;
            }
            int64_t t = w[0] == 0 ? 1 : ReadField(data, at, static_cast<int>(w[0]));
            int64_t a = ReadField(data, at, static_cast<int>(w[1]));
            int64_t b = ReadField(data, at, static_cast<int>(w[2]));
            char type = ' ';
            switch (t) {
                case 0:
                    type = 'f';
                    break;
                case 1:
                    type = 'n';
                    break;
                case 2:
                    type = 'c';
                    break;
                default:
                    a = 0;
                    b = 0;
                    break;
            }
            Report(hybrid, first, k, a, type, b);
        }
    }
}

}  // namespace pdf
