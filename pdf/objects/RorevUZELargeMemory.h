#pragma once

// Memory for the tables a large file needs (an entry per object: 60,000 and more). Each fresh
// 4 KiB page a program touches costs a fault, and on a virtual machine a fault costs several
// microseconds; the tables of a 300 MB file touch thousands of pages, which made reading its
// table slower than reading the file. Large blocks are therefore mapped on their own and
// asked to be backed by huge pages (2 MiB, one fault each) where the system offers them.
// Small ones come from the heap as usual.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace pdf {

// Blocks at least this large are mapped on their own.
constexpr std::size_t LargeBlockThreshold = std::size_t{1} << 20;

// `bytes` of memory aligned for any type; throws std::bad_alloc.
void* AllocateLarge(std::size_t bytes);
// A block from AllocateLarge, of the size it was asked for.
void FreeLarge(void* block, std::size_t bytes) noexcept;

template <class T>
struct TLargeAllocator {
    using value_type = T;

    TLargeAllocator() noexcept = default;
    template <class U>
    TLargeAllocator(const TLargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLarge(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { FreeLarge(block, count * sizeof(T)); }

    template <class U>
    bool operator==(const TLargeAllocator<U>&) const noexcept {
        return true;
    }
};

// A vector that may grow to a table of a whole file.
template <class T>
using TLargeVector = std::vector<T, TLargeAllocator<T>>;

// Storage for many objects of one type that live as long as their owner: taken in large
// blocks, and slots given back are used again. The objects themselves are made and destroyed
// by the owner.
class TSlotPool {
public:
    TSlotPool(std::size_t slotSize, std::size_t alignment);
    ~TSlotPool();
    TSlotPool(const TSlotPool&) = delete;
    TSlotPool& operator=(const TSlotPool&) = delete;

    // Room for one object; throws std::bad_alloc.
    void* Take();
    void Give(void* slot) noexcept;
    // Room for `count` more objects in as few blocks as possible, taken before a known number
    // of objects is made.
    void Reserve(std::size_t count);
    // Bytes of the blocks taken so far.
    std::size_t BlockBytes() const;

private:
    struct TBlock {
        std::byte* Data = nullptr;
        std::size_t Bytes = 0;
    };

    void AddBlock(std::size_t slots);

    std::size_t slotSize_;
    std::vector<TBlock> blocks_;
    // The current block's unused tail.
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    // Slots given back, each holding the next one.
    void* free_ = nullptr;
    std::size_t freeCount_ = 0;
};

}  // namespace pdf
