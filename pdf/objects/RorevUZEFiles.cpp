/*
 * Opens regular files named by UTF-16 names through POSIX calls and wraps the descriptor in a byte
 * stream that moves large counts in pieces and retries interrupted calls. A name passes through
 * PathOf and a mode through AccessFlags, then OpenRegular drops whatever turns out not to be a
 * regular file. CopyFrom hands kernel-side copying to CopyFileRange, and SharingBlockSize tests
 * block sharing by cloning one block past the target's end and cutting it off again. WideFileAge
 * packs the last-write time into a DOS date-time, and WideFileExists is derived from it.
 */
#include "RorevUZEFiles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <optional>

#include "RorevUZEUnicode.h"

namespace pdf {

namespace {

// A name with a NUL would silently open a shorter path, so it names no file.
std::optional<std::string> PathOf(std::u16string_view fileName) {
    if (fileName.empty() || fileName.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return ConvertUtf16ToUtf8(fileName, TByteOrderMark::Keep);
}

std::optional<int> AccessFlags(uint16_t mode) {
    // The sharing level (mode div 16) may be at most 4, so 0x4F is the largest mode. For example,
    // 0x22 gives access 2 (read and write) at level 2, while 0x50 fails. Low bits 3 also fail;
    // FileModeCreate never reaches this check.
    if (mode > 0x4F) return std::nullopt;
    switch (mode & 3) {
        case 0:
            return O_RDONLY;
        case 1:
            return O_WRONLY;
        case 2:
            return O_RDWR;
        default:
            return std::nullopt;
    }
}

// O_NONBLOCK keeps a FIFO from blocking the open; it is dropped again for the regular file
// that remains.
int OpenRegular(const std::string& path, int flags) {
    int handle;
    do {
        // The 0666 permissions only count when O_CREAT is set, and the umask still applies.
        // O_CLOEXEC keeps the descriptor out of child processes.
        handle = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return -1;
    struct stat info {};
    // The check runs on the descriptor actually opened, so a path swapped after the open cannot
    // slip a folder or device through.
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(handle);
        return -1;
    }
    const int status = ::fcntl(handle, F_GETFL);
    // When F_GETFL fails, the handle stays non-blocking.
    if (status != -1) ::fcntl(handle, F_SETFL, status & ~O_NONBLOCK);
    return handle;
}

// Linux caps one read or write at about 2 GiB; larger counts go in pieces.
constexpr size_t MaxChunk = size_t{1} << 30;
// copy_file_range pieces, and the least of one the disk is handed at once.
constexpr int64_t CopyPiece = int64_t{32} << 20;
constexpr int64_t WriteBackPiece = int64_t{4} << 20;
// Larger blocks would cost more padding than sharing them saves.
constexpr int64_t LargestSharedBlock = int64_t{64} << 10;

}  // namespace

int64_t TByteStream::CopyFrom(int, int64_t, int64_t) {
    // The base stream offers no kernel copy, no cutting and no block sharing; only
    // ZUvuviZORWideFileStream overrides these.
    return CopyUnsupported;
}

bool TByteStream::Truncate(int64_t) {
    return false;
}

int64_t TByteStream::SharingBlockSize(int) {
    return 0;
}

int64_t SharingBlockSize(int source, int target) {
    struct stat from {};
    struct stat to {};
    if (::fstat(source, &from) != 0 || ::fstat(target, &to) != 0) return 0;
    // The same file would clone onto itself.
    if (!S_ISREG(from.st_mode) || !S_ISREG(to.st_mode) || from.st_dev != to.st_dev ||
        from.st_ino == to.st_ino)
        return 0;
    struct statfs volume {};
    if (::fstatfs(target, &volume) != 0) return 0;
    const auto block = static_cast<int64_t>(volume.f_bsize);
    // The block must be a power of two no larger than 64 KiB, and the source must hold at least
    // one whole block for the trial to clone.
    if (block <= 0 || block > LargestSharedBlock || (block & (block - 1)) != 0 ||
        from.st_size < block)
        return 0;
    // Only a trial tells: a file system may share blocks in some files and not in others
    // (XFS made without reflink, a realtime file).
    file_clone_range trial{};
    trial.src_fd = source;
    trial.src_offset = 0;
    trial.src_length = static_cast<uint64_t>(block);
    // Clone offsets must be block-aligned, so the target's size is rounded up. For example, size
    // 10000 with 4096-byte blocks gives (14095 / 4096) * 4096 = 12288.
    trial.dest_offset = static_cast<uint64_t>((to.st_size + block - 1) / block * block);
    int result;
    do {
        result = ::ioctl(target, FICLONERANGE, &trial);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return 0;
    int cut;
    do {
        cut = ::ftruncate(target, to.st_size);
    } while (cut != 0 && errno == EINTR);
    // A block size is reported only when the target was cut back to its old length.
    return cut == 0 ? block : 0;
}

int64_t CopyFileRange(int source, int64_t offset, int target, int64_t count, int& error) {
    error = 0;
    int64_t done = 0;
    while (done < count) {
        // The source offset goes by pointer so the source's own position never moves; it is
        // rebuilt from `done` on each pass.
        loff_t from = offset + done;
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, CopyPiece));
        // The target position is read before the copy, because copy_file_range with a null target
        // offset advances it.
        const off_t written = ::lseek(target, 0, SEEK_CUR);
        const ssize_t copied = ::copy_file_range(source, &from, target, nullptr, chunk, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0) {
            error = errno;
            // The kernel copies nothing between these two files; writing the bytes may still.
            const bool unsupported = error == ENOSYS || error == EXDEV || error == EOPNOTSUPP ||
                                     error == EINVAL || error == EBADF;
            // Once bytes are written, the caller cannot fall back to plain writes without
            // duplicating them, so a later failure is CopyFailed.
            return done == 0 && unsupported ? TByteStream::CopyUnsupported
                                            : TByteStream::CopyFailed;
        }
        // A zero count means the source ended, so fewer than `count` bytes come back.
        if (copied == 0) break;
        done += copied;
        if (copied >= WriteBackPiece && written >= 0)
            ::sync_file_range(target, written, copied, SYNC_FILE_RANGE_WRITE);
    }
    return done;
}

int64_t TByteStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::Current);
    const int64_t size = Seek(0, TSeekOrigin::End);
    // If reading the position failed, it is not restored.
    if (position >= 0) Seek(position, TSeekOrigin::Beginning);
    return size;
}

ZUvuviZORWideFileStream::ZUvuviZORWideFileStream(std::u16string_view fileName, uint16_t mode)
    : handle_(mode == FileModeCreate ? WideFileCreate(fileName) : WideFileOpen(fileName, mode)) {
    if (handle_ < 0) throw EFCreateError();
}

ZUvuviZORWideFileStream::~ZUvuviZORWideFileStream() {
    if (handle_ >= 0) ::close(handle_);
}

int64_t ZUvuviZORWideFileStream::Read(void* buffer, int64_t count) {
    if (buffer == nullptr || count <= 0) return 0;
    auto* bytes = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Pieces of at most 1 GiB stay under the kernel's cap on a single transfer.
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, MaxChunk));
        const ssize_t got = ::read(handle_, bytes + done, chunk);
        if (got < 0 && errno == EINTR) continue;
        // Zero is end of file; any error other than EINTR ends the loop with what was read so far.
        if (got <= 0) break;
        done += got;
    }
    return done;
}

int64_t ZUvuviZORWideFileStream::Write(const void* buffer, int64_t count) {
    if (buffer == nullptr || count <= 0) return 0;
    const auto* bytes = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, MaxChunk));
        const ssize_t put = ::write(handle_, bytes + done, chunk);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += put;
    }
    return done;
}

int64_t ZUvuviZORWideFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    return ::lseek(handle_, static_cast<off_t>(offset), whence);
}

int64_t ZUvuviZORWideFileStream::CopyFrom(int source, int64_t offset, int64_t count) {
    int error = 0;
    // The errno from a failed copy is dropped; callers see only the result code.
    return CopyFileRange(source, offset, handle_, count, error);
}

bool ZUvuviZORWideFileStream::Truncate(int64_t size) {
    // A negative size is refused before the cast to off_t.
    return size >= 0 && ::ftruncate(handle_, static_cast<off_t>(size)) == 0;
}

int64_t ZUvuviZORWideFileStream::SharingBlockSize(int source) {
    return pdf::SharingBlockSize(source, handle_);
}

bool ZUvuviZORWideFileStream::Flush() {
    return ::fsync(handle_) == 0;
}

int WideFileOpen(std::u16string_view fileName, uint16_t mode) {
    const auto path = PathOf(fileName);
    const auto flags = AccessFlags(mode);
    if (!path || !flags) return -1;
    return OpenRegular(*path, *flags);
}

int WideFileCreate(std::u16string_view fileName) {
    const auto path = PathOf(fileName);
    if (!path) return -1;
    return OpenRegular(*path, O_RDWR | O_CREAT | O_TRUNC);
}

void WideFileClose(int handle) {
    if (handle >= 0) ::close(handle);
}

bool CanOpenWideFile(std::u16string_view fileName, uint16_t mode) {
    const int handle =
        mode == FileModeCreate ? WideFileCreate(fileName) : WideFileOpen(fileName, mode);
    // A failed open returns -1, which WideFileClose skips.
    WideFileClose(handle);
    return handle >= 0;
}

int32_t WideFileAge(std::u16string_view fileName) {
    const auto path = PathOf(fileName);
    struct stat info {};
    // stat follows symbolic links. Folders fail, but FIFOs and devices still count as existing
    // here.
    if (!path || ::stat(path->c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
    std::tm local{};
    const std::time_t written = info.st_mtime;
    if (localtime_r(&written, &local) == nullptr) return -1;
    const long year = static_cast<long>(local.tm_year) + 1900;
    // The DOS year field has 7 bits, so years run from 1980 to 1980 + 127 = 2107.
    if (year < 1980 || year > 2107) return -1;
    // For 2025-02-08 the date is (45 << 9) | (2 << 5) | 8 = 23112; for 13:23:13 the time is (13 <<
    // 11) | (23 << 5) | 6 = 27366.
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                          (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(local.tm_mday);
    // A leap second (tm_sec 60) still fits: DOS keeps two-second steps up to 29.
    const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                          (static_cast<uint32_t>(local.tm_min) << 5) |
                          static_cast<uint32_t>(std::min(local.tm_sec, 59) / 2);
    // From 2044 on, the top bit is set and the result is negative. It is still never -1, because
    // the month bits are never all ones.
    return static_cast<int32_t>((date << 16) | time);
}

bool WideFileExists(std::u16string_view fileName) {
    // Any failure in WideFileAge, including an out-of-range year, counts as missing.
    return WideFileAge(fileName) != -1;
}

bool WideDeleteFile(std::u16string_view fileName) {
    const auto path = PathOf(fileName);
    return path && ::unlink(path->c_str()) == 0;
}

}  // namespace pdf
