// The engine's list classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RorevUZELists.h"

namespace pdf {
namespace {

// Reads texts by index up to Count, so a whole list is compared with one EXPECT.
std::vector<std::string> Items(const ZUvuviZORStringList& list) {
    std::vector<std::string> items;
    for (int32_t i = 0; i < list.Count(); ++i)
        items.push_back(list.Text(i));
    return items;
}

using Lines = std::vector<std::string>;

TEST(StringList, SetTextSplitsLines) {
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"x", {"x"}},
        {"a\nbc", {"a", "bc"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {""}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        {"a\n\r\nb", {"a", "", "b"}},
        // A NUL ends a line by itself and is stepped over.
        {std::string("a\0b", 3), {"a", "b"}},
        {std::string("\0", 1), {""}},
        {std::string("a\0\nb", 4), {"a", "", "b"}},
        {std::string("\0\0", 2), {"", ""}},
    };
    // Traced rules: CR, LF and CRLF each end a line, but LF then CR is two breaks ("a\n\r" gives
    // "a" and ""); a break at the very end adds no empty line, while empty text still yields one
    // empty line.
    for (const auto& c : cases) {
        ZUvuviZORStringList list;
        // The stale entry shows that SetText replaces the contents rather than appending to them.
        list.Add("stale");
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.lines) << '"' << c.text << '"';
    }
}

TEST(StringList, PairsAndRanges) {
    ZUvuviZORStringList list;
    int one = 1, two = 2;
    // Add and AddPair return the index of the new entry; a plain Add stores a null object.
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(list.AddPair("b", &one), 1);
    for (int i = 0; i < 100; ++i)
        list.Add(std::to_string(i));  // through every growth step
    EXPECT_EQ(list.Count(), 102);
    EXPECT_EQ(list.Text(101), "99");
    EXPECT_EQ(list.Object(0), nullptr);
    EXPECT_EQ(list.Object(1), &one);
    list.SetObject(0, &two);
    // Indexes out of range on either side are ignored by SetObject, give null from Object and an
    // empty text from Text.
    list.SetObject(-1, &two);
    list.SetObject(102, &two);
    EXPECT_EQ(list.Object(0), &two);
    EXPECT_EQ(list.Object(-1), nullptr);
    EXPECT_EQ(list.Object(102), nullptr);
    EXPECT_EQ(list.Text(102), "");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, SortKeepsObjectsWithTheirTexts) {
    int objects[4] = {};
    ZUvuviZORStringList folded;
    ZUvuviZORCaseSensitiveStringList exact;
    const char* texts[4] = {"b", "B", "a", "C"};
    for (int i = 0; i < 4; ++i) {
        folded.AddPair(texts[i], &objects[i]);
        exact.AddPair(texts[i], &objects[i]);
    }
    EXPECT_FALSE(folded.CaseSensitive());
    EXPECT_TRUE(exact.CaseSensitive());

    // The folded list compares without case, so "a" comes first and "C" last; the order between
    // "b" and "B" is not checked.
    folded.Sort();
    EXPECT_EQ(folded.Text(0), "a");
    EXPECT_EQ(folded.Object(0), &objects[2]);
    EXPECT_EQ(folded.Text(3), "C");
    EXPECT_EQ(folded.Object(3), &objects[3]);

    // The exact list compares byte values, so capitals sort before lowercase letters.
    exact.Sort();
    EXPECT_EQ(Items(exact), (Lines{"B", "C", "a", "b"}));
    EXPECT_EQ(exact.Object(0), &objects[1]);
}

TEST(IntegerList, AddFindSort) {
    ZUvuviZORIntegerList list;
    // Two values need more than 32 bits, so the list must hold 64-bit values; IndexOf gives the
    // insertion index before sorting and -1 when the value is absent.
    for (int64_t v : {int64_t{30}, int64_t{5'000'000'000}, int64_t{7}, int64_t{2'147'483'648}}) {
        list.Add(v);
    }
    EXPECT_EQ(list.IndexOf(7), 2);
    EXPECT_EQ(list.IndexOf(8), -1);
    list.Sort();
    EXPECT_EQ(list.Value(0), 7);
    EXPECT_EQ(list.Value(1), 30);
    EXPECT_EQ(list.Value(2), 2'147'483'648);
    EXPECT_EQ(list.Value(3), 5'000'000'000);
    // Reading past the last index gives 0.
    EXPECT_EQ(list.Value(4), 0);
}

TEST(SortedNumberList, NextAbove) {
    TSortedNumberList list;
    // An empty list answers 0.
    EXPECT_EQ(list.NextAbove(5), 0);
    for (int64_t v : {9, 1, 5})
        list.Add(v);
    // Sort runs before NextAbove here; the answer is the smallest value greater than the argument,
    // or the largest value when none is greater (9 and 100 both give 9).
    list.Sort();
    const struct {
        int64_t value, next;
    } cases[] = {{5, 9}, {9, 9}, {0, 1}, {1, 5}, {4, 5}, {100, 9}, {-3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(list.NextAbove(c.value), c.next) << c.value;

    // Offsets beyond 4 GiB and duplicates.
    TSortedNumberList offsets;
    for (int64_t v : {int64_t{6'000'000'000}, int64_t{10}, int64_t{10}, int64_t{4'294'967'296}}) {
        offsets.Add(v);
    }
    offsets.Sort();
    // The duplicate 10 is stepped over: the next value strictly above 10 is 2^32.
    EXPECT_EQ(offsets.NextAbove(10), 4'294'967'296);
    EXPECT_EQ(offsets.NextAbove(4'294'967'296), 6'000'000'000);
    EXPECT_EQ(offsets.NextAbove(0), 10);
}

TEST(SortedUniqueIntegerList, IncludeContainsClear) {
    TSortedUniqueIntegerList set;
    // Include returns true only when the value is new; values are grouped into pages of 65536 made
    // on first use, so 70000 sits in page 1 at slot 70000 - 65536 = 4464.
    EXPECT_TRUE(set.Include(70000));
    EXPECT_EQ(set.PageCount(), 1);
    EXPECT_FALSE(set.Include(70000));
    EXPECT_TRUE(set.Contains(70000));
    EXPECT_FALSE(set.Contains(70001));
    EXPECT_FALSE(set.Contains(4464));  // same slot, page 0
    // The largest 32-bit value lands in a different page, so a second page appears.
    EXPECT_TRUE(set.Include(0xFFFFFFFFu));
    EXPECT_TRUE(set.Contains(0xFFFFFFFFu));
    EXPECT_EQ(set.PageCount(), 2);
    // Clear drops all pages, after which values can be included again.
    set.Clear();
    EXPECT_EQ(set.PageCount(), 0);
    EXPECT_FALSE(set.Contains(70000));
    EXPECT_TRUE(set.Include(70000));
}

TEST(SortedUniqueIntegerList, FullPageStaysExact) {
    // Every even slot of one page: far more than a sparse page holds.
    TSortedUniqueIntegerList set;
    // 32768 even values fill page 1 (65536 to 131071); each value is then checked both ways, and
    // Include adds each odd value right after checking it, so the page ends up full.
    for (uint32_t v = 65536; v < 131072; v += 2)
        ASSERT_TRUE(set.Include(v)) << v;
    for (uint32_t v = 65536; v < 131072; ++v) {
        ASSERT_EQ(set.Contains(v), v % 2 == 0) << v;
        ASSERT_EQ(set.Include(v), v % 2 == 1) << v;
    }
    // The neighbours just outside the page stay absent and no page is added for them.
    EXPECT_FALSE(set.Contains(65535));
    EXPECT_FALSE(set.Contains(131072));
    EXPECT_EQ(set.PageCount(), 1);
}

}  // namespace
}  // namespace pdf
