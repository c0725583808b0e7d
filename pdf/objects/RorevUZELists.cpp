/*
 * Keeps three kinds of lists: pairs of text and an untyped pointer, which can be filled by
 * splitting text into lines and sorted with or without case; 64-bit integers; and a set of 32-bit
 * numbers. TSortedNumberList wraps the integer list and remembers whether every Add kept it in
 * order, so NextAbove can search by halves or fall back to a scan. TSortedUniqueIntegerList splits
 * each value into a page (upper 16 bits) and a slot (lower 16 bits), and each page holds its slots
 * as a sorted array until it grows, then as a bitmap.
 */
#include "RorevUZELists.h"

#include <algorithm>

namespace pdf {

namespace {

// Folds ASCII letters only; bytes above 127 compare unchanged.
unsigned char FoldCase(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return FoldCase(x) < FoldCase(y); });
}

// Compares as unsigned bytes, so bytes above 127 sort after ASCII rather than before it as signed
// char would.
bool LessByBytes(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

int32_t ZUvuviZORStringList::AddPair(std::string_view text, void* object) {
    // Capacity grows by 4 while it is at most 8, by 16 up to 64, then by a quarter; for example,
    // 100 grows to 125.
    if (items_.size() == items_.capacity()) {
        const size_t capacity = items_.capacity();
        const size_t delta = capacity <= 8 ? 4 : capacity <= 64 ? 16 : capacity / 4;
        items_.reserve(capacity + delta);
    }
    items_.emplace_back(std::string(text), object);
    return static_cast<int32_t>(items_.size() - 1);
}

const std::string& ZUvuviZORStringList::Text(int32_t index) const {
    // An out-of-range index gets a reference to this static empty string, which stays valid for
    // the caller.
    static const std::string empty;
    if (index < 0 || index >= Count()) return empty;
    return items_[static_cast<size_t>(index)].first;
}

void* ZUvuviZORStringList::Object(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<size_t>(index)].second;
}

void ZUvuviZORStringList::SetObject(int32_t index, void* object) {
    if (index < 0 || index >= Count()) return;
    items_[static_cast<size_t>(index)].second = object;
}

// Empty text yields one empty line, not none. A line ends at CR, LF, CRLF or NUL; "a\r\nb\n" gives
// "a" and "b" with no empty line after, since the loop stops at the end of the text.
void ZUvuviZORStringList::SetText(std::string_view text) {
    Clear();
    if (text.empty()) {
        Add({});
        return;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end =
            std::min(text.find_first_of(std::string_view("\0\r\n", 3), pos), text.size());
        Add(text.substr(pos, end - pos));
        pos = end;
        // A NUL ends its line on its own; stepping over it keeps the scan moving.
        if (pos < text.size() && text[pos] == '\0') {
            ++pos;
            continue;
        }
        // CR is taken only before LF, so "\n\r" counts as two line ends.
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
}

// std::sort is not stable, so items with equal text, or text equal up to case, may change order.
void ZUvuviZORStringList::Sort() {
    auto less = caseSensitive_ ? LessByBytes : LessIgnoringCase;
    std::sort(items_.begin(), items_.end(),
              [less](const auto& a, const auto& b) { return less(a.first, b.first); });
}

// Out of range gives 0, which cannot be told from a stored 0.
int64_t ZUvuviZORIntegerList::Value(int32_t index) const {
    if (index < 0 || index >= Count()) return 0;
    return items_[static_cast<size_t>(index)];
}

int32_t ZUvuviZORIntegerList::IndexOf(int64_t value) const {
    const auto found = std::find(items_.begin(), items_.end(), value);
    return found == items_.end() ? -1 : static_cast<int32_t>(found - items_.begin());
}

void ZUvuviZORIntegerList::Sort() {
    std::sort(items_.begin(), items_.end());
}

void TSortedNumberList::Add(int64_t value) {
    // sorted_ only turns false here and becomes true again only through Sort; an equal value keeps
    // the list in order.
    if (items_.Count() > 0 && value < items_.Value(items_.Count() - 1)) sorted_ = false;
    items_.Add(value);
}

void TSortedNumberList::Sort() {
    items_.Sort();
    sorted_ = true;
}

// Gives the first item above `value`, the last item when none is above it, and 0 for an empty
// list. For example, with {2,5,9}, a value of 5 gives 9, 9 gives 9 and 1 gives 2.
int64_t TSortedNumberList::NextAbove(int64_t value) const {
    const int32_t count = items_.Count();
    if (count == 0) return 0;
    int32_t first = 0;
    if (sorted_) {
        // Binary search for the first item above `value`.
        int32_t high = count;
        while (first < high) {
            const int32_t middle = first + (high - first) / 2;
            if (items_.Value(middle) > value) {
                high = middle;
            } else {
                first = middle + 1;
            }
        }
        return items_.Value(first < count ? first : count - 1);
    }
    // Not sorted since the last Add: the plain scan, from the middle when that item is below.
    if (items_.Value(count / 2) < value) first = count / 2;
    for (int32_t i = first; i < count; ++i) {
        if (items_.Value(i) > value) return items_.Value(i);
    }
    return items_.Value(count - 1);
}

struct TSortedUniqueIntegerList::Page {
    // A sparse page turns into a bitmap once its array would outgrow one.
    static constexpr size_t SparseLimit = 65536 / 16;

    std::vector<uint16_t> sparse;
    std::unique_ptr<std::bitset<65536>> dense;

    bool Has(uint16_t slot) const {
        if (dense) return dense->test(slot);
        return std::binary_search(sparse.begin(), sparse.end(), slot);
    }

    // True only when the slot was not there before. When the array already holds SparseLimit
    // slots, the next new slot moves every slot into the bitmap.
    bool Insert(uint16_t slot) {
        if (dense) {
            if (dense->test(slot)) return false;
            dense->set(slot);
            return true;
        }
        const auto at = std::lower_bound(sparse.begin(), sparse.end(), slot);
        if (at != sparse.end() && *at == slot) return false;
        if (sparse.size() < SparseLimit) {
            sparse.insert(at, slot);
            return true;
        }
        dense = std::make_unique<std::bitset<65536>>();
        for (uint16_t s : sparse)
            dense->set(s);
        dense->set(slot);
        // Swapping with an empty vector gives back the array's memory, which clear would keep.
        std::vector<uint16_t>().swap(sparse);
        return true;
    }
};

TSortedUniqueIntegerList::TSortedUniqueIntegerList() = default;
TSortedUniqueIntegerList::~TSortedUniqueIntegerList() = default;

// For example, 0x00012345 goes to page 1, slot 0x2345. Resizing leaves null pages for the page
// numbers in between, so one large value makes a long vector of empty pointers.
bool TSortedUniqueIntegerList::Include(uint32_t value) {
    const size_t page = value >> 16;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();
    return pages_[page]->Insert(static_cast<uint16_t>(value & 0xFFFF));
}

bool TSortedUniqueIntegerList::Contains(uint32_t value) const {
    const size_t page = value >> 16;
    return page < pages_.size() && pages_[page] &&
           pages_[page]->Has(static_cast<uint16_t>(value & 0xFFFF));
}

void TSortedUniqueIntegerList::Clear() {
    pages_.clear();
}

// Counts only pages made by Include and skips the null gaps that resize leaves.
int32_t TSortedUniqueIntegerList::PageCount() const {
    return static_cast<int32_t>(std::count_if(pages_.begin(), pages_.end(),
                                              [](const auto& page) { return page != nullptr; }));
}

}  // namespace pdf
