/*
 * Holds a document's bytes, either read into memory or mapped read-only from its file, and keeps a
 * mapped file that is truncated from ending the process. Open checks the file with fstat,
 * duplicates the handle, then reads or maps it. Each map takes one of a fixed set of guard slots,
 * which a process-wide SIGBUS handler scans without a lock; that handler is installed on the first
 * Guard. TPDFSourceText shares a source and keeps a view of it that may start later, shifting
 * offsets by that start.
 */
#include "RorevUZESource.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <istream>
#include <iterator>
#include <mutex>

#include "RorevUZELimits.h"

namespace pdf {

namespace {

// One guarded map. The signal handler reads these without a lock, so a slot is published by
// its start last and withdrawn by its start first.
struct TGuardSlot {
    std::atomic<uintptr_t> Start{0};
    std::atomic<uintptr_t> Length{0};
    std::atomic<bool> Damaged{false};
};

// Fixed in number: when every slot is taken, Guard returns -1 and Open falls back to reading the
// file.
std::array<TGuardSlot, MaxGuardedMaps> guardSlots;
std::mutex guardMutex;
std::once_flag handlerInstalled;
// The SIGBUS disposition found at installation; faults outside the guarded maps are passed to it.
struct sigaction previousAction {};
// Replaced by the system's page size on installation; it aligns the zero page and the ranges
// Release gives back.
uintptr_t pageSize = 4096;

// A fault inside a guarded map gets an anonymous read-only zero page mapped over its page, and
// returning makes the faulting read run again on that page. If that mmap fails, or no slot holds
// the address, the previous handler gets the signal, or else the default action ends the process.
void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TGuardSlot& slot : guardSlots) {
        const uintptr_t start = slot.Start.load(std::memory_order_acquire);
        const uintptr_t length = slot.Length.load(std::memory_order_acquire);
        if (start == 0 || address < start || address - start >= length) continue;
        // The read goes on, and finds zeros.
        void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot.Damaged.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
        previousAction.sa_handler != nullptr) {
        previousAction.sa_handler(signal);
        return;
    }
    // Delivered again, with the default action, once this handler returns.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

void InstallHandler() {
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = static_cast<uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousAction);
}

// Returns the slot index registered for the map, or -1 when none is free. Damaged and Length are
// written before Start, so the handler never sees a published start with a stale length.
int Guard(const void* start, size_t length) {
    std::call_once(handlerInstalled, InstallHandler);
    std::lock_guard lock(guardMutex);
    for (size_t i = 0; i < guardSlots.size(); ++i) {
        TGuardSlot& slot = guardSlots[i];
        if (slot.Start.load(std::memory_order_relaxed) != 0) continue;
        slot.Damaged.store(false, std::memory_order_relaxed);
        slot.Length.store(length, std::memory_order_release);
        slot.Start.store(reinterpret_cast<uintptr_t>(start), std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void Unguard(int index) {
    std::lock_guard lock(guardMutex);
    TGuardSlot& slot = guardSlots[static_cast<size_t>(index)];
    // Start is cleared first, so the handler stops matching this range before its length goes.
    slot.Start.store(0, std::memory_order_release);
    slot.Length.store(0, std::memory_order_release);
}

// The whole file by reads, for a map that could not be guarded.
int ReadWhole(int handle, size_t size, std::string& bytes) {
    // Each pread starts at offset done, so a short read resumes at the right place. A read of 0
    // means the file ended early, and the bytes are cut to what was read. Returns 0, or the errno
    // of a failed read.
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(handle, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return 0;
}

}  // namespace

std::shared_ptr<const TPDFSource> TPDFSource::ReadFile(int handle, int& error) {
    return Open(handle, false, error);
}

std::shared_ptr<const TPDFSource> TPDFSource::MapFile(int handle, int& error) {
    return Open(handle, true, error);
}

// Non-regular files are refused, with EISDIR for a directory and EINVAL otherwise. The handle is
// duplicated with close-on-exec so the caller may close its own. An empty file keeps the duplicate
// but is neither mapped nor read.
std::shared_ptr<const TPDFSource> TPDFSource::Open(int handle, bool mapped, int& error) {
    error = 0;
    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        error = errno;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    auto source = std::make_shared<TPDFSource>();
    source->handle_ = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (source->handle_ < 0) {
        error = errno;
        return nullptr;
    }
    const auto size = static_cast<size_t>(info.st_size);
    if (size == 0) return source;
    if (!mapped) {
        if ((error = ReadWhole(source->handle_, size, source->bytes_)) != 0) return nullptr;
        source->view_ = source->bytes_;
        return source;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, source->handle_, 0);
    if (map == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    source->map_ = map;
    source->mapLength_ = size;
    source->guard_ = Guard(map, size);
    if (source->guard_ < 0) {
        ::munmap(map, size);
        source->map_ = nullptr;
        if ((error = ReadWhole(source->handle_, size, source->bytes_)) != 0) return nullptr;
        source->view_ = source->bytes_;
        return source;
    }
    source->view_ = std::string_view(static_cast<const char*>(map), size);
    return source;
}

std::shared_ptr<const TPDFSource> TPDFSource::FromBytes(std::string bytes) {
    auto source = std::make_shared<TPDFSource>();
    source->bytes_ = std::move(bytes);
    source->view_ = source->bytes_;
    return source;
}

TPDFSource::~TPDFSource() {
    // The slot is withdrawn before munmap, so the handler never patches pages of a range that was
    // already given back.
    if (guard_ >= 0) Unguard(guard_);
    if (map_ != nullptr) ::munmap(map_, mapLength_);
    if (handle_ >= 0) ::close(handle_);
}

bool TPDFSource::Damaged() const {
    return guard_ >= 0 &&
           guardSlots[static_cast<size_t>(guard_)].Damaged.load(std::memory_order_acquire);
}

// The start is rounded up and the end, first cut to the map, rounded down to whole pages. With
// 4096-byte pages, offset 100 and count 10000 give from = base + 4096 and to = base + 8192, so one
// page is released. Bytes in memory are never released.
void TPDFSource::Release(int64_t offset, int64_t count) const {
    if (map_ == nullptr || offset < 0 || count <= 0) return;
    const auto base = reinterpret_cast<uintptr_t>(map_);
    const uintptr_t mask = pageSize - 1;
    // Whole pages only: the pages at either end may hold bytes still in use.
    const uintptr_t from = (base + static_cast<uintptr_t>(offset) + mask) & ~mask;
    const uintptr_t to =
        (base + std::min<uintptr_t>(static_cast<uintptr_t>(offset + count), mapLength_)) & ~mask;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

TPDFSourceText::TPDFSourceText(std::shared_ptr<const TPDFSource> source)
    : source_(std::move(source)), view_(source_ ? source_->Bytes() : std::string_view()) {}

TPDFSourceText& TPDFSourceText::operator=(std::string bytes) {
    *this = TPDFSourceText(TPDFSource::FromBytes(std::move(bytes)));
    return *this;
}

void TPDFSourceText::RemovePrefix(size_t count) {
    count = std::min(count, view_.size());
    view_.remove_prefix(count);
    // start_ follows the view, so FileOffset, BeforeView and Release keep mapping view offsets
    // back to the source.
    start_ += static_cast<int64_t>(count);
}

std::string_view TPDFSourceText::BeforeView() const {
    return source_ ? source_->Bytes().substr(0, static_cast<size_t>(start_)) : std::string_view();
}

void TPDFSourceText::Clear() {
    *this = TPDFSourceText();
}

void TPDFSourceText::Release(int64_t offset, int64_t count) const {
    if (source_) source_->Release(start_ + offset, count);
}

// Seeks to the end for the size, then reads from the start in one go, keeping only what gcount
// says arrived. A stream whose size is unknown or zero is cleared and read through stream buffer
// iterators to its end.
std::string TPDFSource::ReadAll(std::istream& stream) {
    std::string bytes;
    try {
        stream.seekg(0, std::ios::end);
        const std::streamoff size = stream.tellg();
        stream.seekg(0, std::ios::beg);
        if (size > 0 && stream) {
            bytes.resize(static_cast<size_t>(size));
            stream.read(bytes.data(), size);
            bytes.resize(static_cast<size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
        } else {
            // Not seekable: read to the end.
            stream.clear();
            bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
    } catch (...) {
        bytes.clear();
    }
    return bytes;
}

}  // namespace pdf
