#include "RorevUZELargeMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace pdf {

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

// Under the address sanitizer every block comes from the heap, where its bounds are checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool HeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool HeapOnly = true;
#else
constexpr bool HeapOnly = false;
#endif
#else
constexpr bool HeapOnly = false;
#endif

bool Mapped(std::size_t bytes) {
    return !HeapOnly && bytes >= LargeBlockThreshold;
}

std::size_t MappedLength(std::size_t bytes) {
    return (bytes + HugePage - 1) & ~(HugePage - 1);
}

}  // namespace

void* AllocateLarge(std::size_t bytes) {
    if (!Mapped(bytes)) return ::operator new(bytes);
    if (bytes > static_cast<std::size_t>(-1) - 2 * HugePage) throw std::bad_alloc();
    const std::size_t length = MappedLength(bytes);
    // A huge page more than needed, so that the block can start on a huge-page boundary.
    void* mapped = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (base + HugePage - 1) & ~(HugePage - 1);
    if (start > base) ::munmap(mapped, start - base);
    const std::uintptr_t end = base + length + HugePage;
    if (end > start + length)
        ::munmap(reinterpret_cast<void*>(start + length), end - start - length);
    // Only advice: without huge pages the block works the same, page by page.
    (void)::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (!Mapped(bytes)) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, MappedLength(bytes));
}

// ---------------------------------------------------------------------------------------
// TSlotPool

namespace {

// Blocks grow from a few kilobytes for a small document to one huge page.
constexpr std::size_t FirstBlockBytes = std::size_t{16} << 10;

}  // namespace

TSlotPool::TSlotPool(std::size_t slotSize, std::size_t alignment)
    : slotSize_((std::max(slotSize, sizeof(void*)) + alignment - 1) / alignment * alignment) {}

TSlotPool::~TSlotPool() {
    for (const TBlock& block : blocks_)
        FreeLarge(block.Data, block.Bytes);
}

void TSlotPool::AddBlock(std::size_t slots) {
    if (slots > static_cast<std::size_t>(-1) / slotSize_) throw std::bad_alloc();
    const std::size_t bytes = slots * slotSize_;
    blocks_.reserve(blocks_.size() + 1);
    auto* data = static_cast<std::byte*>(AllocateLarge(bytes));
    blocks_.push_back({data, bytes});
    next_ = data;
    end_ = data + bytes;
}

void* TSlotPool::Take() {
    if (free_ != nullptr) {
        void* slot = free_;
        free_ = *static_cast<void**>(slot);
        --freeCount_;
        return slot;
    }
    if (next_ == end_) {
        const std::size_t last = blocks_.empty() ? FirstBlockBytes / 2 : blocks_.back().Bytes;
        AddBlock(std::max<std::size_t>(std::min(last * 2, HugePage) / slotSize_, 1));
    }
    void* slot = next_;
    next_ += slotSize_;
    return slot;
}

void TSlotPool::Give(void* slot) noexcept {
    if (slot == nullptr) return;
    *static_cast<void**>(slot) = free_;
    free_ = slot;
    ++freeCount_;
}

std::size_t TSlotPool::BlockBytes() const {
    std::size_t bytes = 0;
    for (const TBlock& block : blocks_)
        bytes += block.Bytes;
    return bytes;
}

void TSlotPool::Reserve(std::size_t count) {
    // Slots given back count: a document loaded again into the same pool takes them first.
    if (freeCount_ >= count) return;
    count -= freeCount_;
    if (static_cast<std::size_t>(end_ - next_) / slotSize_ >= count) return;
    AddBlock(count);
}

}  // namespace pdf
