/*
 * Builds lists of numbered rows and drives RemoveSelected, MoveSelectedBefore and Clear with
 * TMirror as the listener. TMirror checks inside each callback that the list is still unchanged
 * when told "about to" and matches the mirror after each block is applied. The remove and move
 * tests try every selection of six rows, and for moves every target row. The list's final order is
 * also checked against DroppedOrder, which computes the drop result independently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UPub_Declare.h"
#include "UPub_VirtualStringTree.h"

// The blocks the list reports while it removes or moves rows, replayed on a copy of the rows
// the way a view replays them, must give the list's own order at every step.

namespace infobatch {
namespace {

// The test rows are added as "/r/1" to "/r/n" and read back here as "1" to "n", which is the form
// DroppedOrder produces.
std::vector<std::string> Names(const TFileList& list) {
    std::vector<std::string> names;
    for (const TFileRow& row : list.Rows())
        names.push_back(row.Data.FileName);
    return names;
}

TFileList Numbered(int count) {
    // The probe returns an empty result, so the made-up paths need not exist.
    TFileList list([](const std::string&, const std::string&) { return TProbeResult{}; });
    for (int i = 1; i <= count; ++i)
        list.AddFileRow("/r/" + std::to_string(i), "", LanguageEnglish);
    return list;
}

// A view's copy of the rows, kept up to date from the reported blocks alone.
struct TMirror {
    std::vector<std::string> rows;
    // first and last are inclusive row bounds and before is a move's target index. The "about to"
    // callback stores them and the matching done callback reads them.
    std::size_t first = 0, last = 0, before = 0;
    // Makes sure Removed only comes after an AboutToRemove.
    bool removing = false;
    // Counts completed blocks, so a test can tell how many blocks were reported.
    int blocks = 0;

    // The callbacks capture this and list by reference, so both the mirror and the list must
    // outlive every operation the changes are passed to.
    TRowChanges Changes(const TFileList& list) {
        TRowChanges changes;
        changes.AboutToRemove = [this, &list](std::size_t f, std::size_t l) {
            EXPECT_EQ(Names(list), rows) << "told after the list changed";
            EXPECT_LE(f, l);
            EXPECT_LT(l, rows.size());
            first = f;
            last = l;
            removing = true;
        };
        changes.Removed = [this, &list] {
            EXPECT_TRUE(removing);
            // The +1 turns the inclusive block [first, last] into erase's half-open range.
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(first),
                       rows.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            removing = false;
            ++blocks;
            EXPECT_EQ(Names(list), rows);
        };
        changes.AboutToMove = [this, &list](std::size_t f, std::size_t l, std::size_t b) {
            EXPECT_EQ(Names(list), rows) << "told after the list changed";
            EXPECT_LE(f, l);
            EXPECT_LT(l, rows.size());
            // What Qt accepts: a target outside the block and not right after it.
            EXPECT_TRUE(b < f || b > l + 1) << f << ".." << l << " before " << b;
            // b may equal the row count, meaning a move to the end.
            EXPECT_LE(b, rows.size());
            first = f;
            last = l;
            before = b;
        };
        changes.Moved = [this, &list] {
            const auto at = [this](std::size_t i) {
                return rows.begin() + static_cast<std::ptrdiff_t>(i);
            };
            // With 1..6, first 1, last 2 and before 5, the rotate gives 1,4,5,2,3,6, so the block
            // lands before "6". With first 2, last 3 and before 0, the else branch gives
            // 3,4,1,2,5,6.
            if (before > last) {
                std::rotate(at(first), at(last + 1), at(before));
            } else {
                std::rotate(at(before), at(first), at(last + 1));
            }
            ++blocks;
            EXPECT_EQ(Names(list), rows);
        };
        return changes;
    }
};

// Six rows give 64 selection masks.
constexpr int Rows = 6;

// The order a drop gives, worked out directly: the selected rows but the target, in list order,
// directly before the target; the other rows in their order.
std::vector<std::string> DroppedOrder(unsigned selected, std::size_t target) {
    std::vector<std::string> moving;
    std::vector<std::string> staying;
    for (std::size_t i = 0; i < Rows; ++i) {
        const std::string name = std::to_string(i + 1);
        ((selected >> i) & 1u) && i != target ? moving.push_back(name) : staying.push_back(name);
    }
    // The target row is never in moving, so find locates it and the moved rows go directly before
    // it. Rows 1 and 3 selected with target 1 (row "2") give 1,3,2,4,5,6.
    const auto at = std::find(staying.begin(), staying.end(), std::to_string(target + 1));
    staying.insert(at, moving.begin(), moving.end());
    return staying;
}

TEST(FileListRowChanges, RemoveSelectedReportsEveryBlock) {
    // Masks 0 and 63, no selection and all rows, are included.
    for (unsigned mask = 0; mask < (1u << Rows); ++mask) {
        TFileList list = Numbered(Rows);
        for (int i = 0; i < Rows; ++i)
            list.SetSelected(static_cast<std::size_t>(i), (mask >> i) & 1u);
        // Brace initialization sets only rows; every other member starts at its default.
        TMirror mirror{Names(list)};
        const std::size_t removed = list.RemoveSelected(mirror.Changes(list));
        SCOPED_TRACE(mask);
        // The number removed must equal the number of selected bits, counted with the GCC/Clang
        // builtin.
        EXPECT_EQ(removed, static_cast<std::size_t>(__builtin_popcount(mask)));
        EXPECT_EQ(mirror.rows, Names(list));
        EXPECT_EQ(list.SelectedCount(), 0u);
    }
}

TEST(FileListRowChanges, MoveSelectedBeforeReportsMovesThatGiveTheSameOrder) {
    for (unsigned mask = 0; mask < (1u << Rows); ++mask) {
        for (std::size_t target = 0; target < Rows; ++target) {
            TFileList list = Numbered(Rows);
            for (int i = 0; i < Rows; ++i)
                list.SetSelected(static_cast<std::size_t>(i), (mask >> i) & 1u);
            TMirror mirror{Names(list)};
            SCOPED_TRACE(std::to_string(mask) + " onto " + std::to_string(target));
            // The test requires true for every mask and target, including no selection and a
            // selected target.
            ASSERT_TRUE(list.MoveSelectedBefore(target, mirror.Changes(list)));
            EXPECT_EQ(Names(list), DroppedOrder(mask, target));
            EXPECT_EQ(mirror.rows, Names(list));
        }
    }
}

// Clearing three rows must be reported as one block. A second Clear, and RemoveSelected on the
// empty list, must report nothing, so blocks stays 1.
TEST(FileListRowChanges, ClearIsOneBlockAndAnEmptyListReportsNothing) {
    TFileList list = Numbered(3);
    TMirror mirror{Names(list)};
    list.Clear(mirror.Changes(list));
    EXPECT_TRUE(mirror.rows.empty());
    EXPECT_EQ(mirror.blocks, 1);
    list.Clear(mirror.Changes(list));
    list.RemoveSelected(mirror.Changes(list));
    EXPECT_EQ(mirror.blocks, 1);
}

}  // namespace
}  // namespace infobatch
