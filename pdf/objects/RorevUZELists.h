#pragma once

// The engine's small list classes.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf {

// Texts in the order of addition, each with an attached object the list never owns.
class ZUvuviZORStringList {
public:
    ZUvuviZORStringList() = default;
    virtual ~ZUvuviZORStringList() = default;

    int32_t Add(std::string_view text) { return AddPair(text, nullptr); }
    int32_t AddPair(std::string_view text, void* object);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Empty text / no object outside the range.
    const std::string& Text(int32_t index) const;
    void* Object(int32_t index) const;
    // Ignored outside the range.
    void SetObject(int32_t index, void* object);
    void Clear() { items_.clear(); }
    // One item per line; a line ends at CR, LF, CR LF or NUL. An empty text gives one empty
    // item.
    void SetText(std::string_view text);
    // Ascending by text; equal texts keep no particular order.
    void Sort();
    bool CaseSensitive() const { return caseSensitive_; }

protected:
    bool caseSensitive_ = false;

private:
    std::vector<std::pair<std::string, void*>> items_;
};

class ZUvuviZORCaseSensitiveStringList : public ZUvuviZORStringList {
public:
    ZUvuviZORCaseSensitiveStringList() { caseSensitive_ = true; }
};

// Holds file offsets, so the values are 64-bit.
class ZUvuviZORIntegerList {
public:
    void Add(int64_t value) { items_.push_back(value); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // 0 outside the range.
    int64_t Value(int32_t index) const;
    int32_t IndexOf(int64_t value) const;
    void Sort();
    void Clear() { items_.clear(); }

private:
    std::vector<int64_t> items_;
};

class TSortedNumberList {
public:
    void Add(int64_t value);
    void Sort();
    int32_t Count() const { return items_.Count(); }
    int64_t Value(int32_t index) const { return items_.Value(index); }
    // The first item above `value`; the last item when none is; 0 for an empty list.
    int64_t NextAbove(int64_t value) const;

private:
    ZUvuviZORIntegerList items_;
    bool sorted_ = true;
};

// A set of unsigned 32-bit values split into pages of 65536. A page stays a short sorted
// array while few of its values are present, so scattered values from a hostile file cost
// a few bytes each instead of a whole bitmap page.
class TSortedUniqueIntegerList {
public:
    TSortedUniqueIntegerList();
    ~TSortedUniqueIntegerList();
    TSortedUniqueIntegerList(const TSortedUniqueIntegerList&) = delete;
    TSortedUniqueIntegerList& operator=(const TSortedUniqueIntegerList&) = delete;

    // True when `value` was absent; it is present afterwards.
    bool Include(uint32_t value);
    bool Contains(uint32_t value) const;
    void Clear();
    // Pages made so far.
    int32_t PageCount() const;

private:
    struct Page;
    std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace pdf
