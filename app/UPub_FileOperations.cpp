#include "UPub_FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "UPub_TextForms.h"

namespace infobatch {

namespace {

// Names the system gives by mkostemp and we give by linkat look alike: six letters or digits.
constexpr std::size_t RandomNameLength = 6;
// A file of our pattern that nobody holds is left over only when it is older than this; a run
// that has just created one may not hold its lock yet.
constexpr int64_t StaleAfterSeconds = 60;

bool IsRandomPart(std::string_view part) {
    if (part.size() != RandomNameLength) return false;
    for (char c : part) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

bool IsHeldName(std::string_view name) {
    return name.substr(0, HeldNamePrefix.size()) == HeldNamePrefix &&
           IsRandomPart(name.substr(HeldNamePrefix.size()));
}

bool IsTemporaryName(std::string_view name) {
    return IsHeldName(name) || (name.substr(0, TemporaryNamePrefix.size()) == TemporaryNamePrefix &&
                                IsRandomPart(name.substr(TemporaryNamePrefix.size())));
}

// The hex number that `text` is, whole; none for anything else.
std::optional<uint64_t> HexNumber(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

std::string RandomName(std::string_view prefix = TemporaryNamePrefix) {
    static constexpr std::string_view Letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, RandomNameLength> random{};
    std::size_t got = 0;
    while (got < random.size()) {
        const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without the random source the clock and the process still make the name unique
            // enough: a clash only makes linkat report EEXIST and try again.
            unsigned value = static_cast<unsigned>(::time(nullptr)) ^
                             static_cast<unsigned>(::getpid()) * 2654435761u;
            for (auto& byte : random) {
                value = value * 1103515245u + 12345u;
                byte = static_cast<unsigned char>(value >> 16);
            }
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string name(prefix);
    for (unsigned char byte : random)
        name.push_back(Letters[byte % Letters.size()]);
    return name;
}

// Errors that say the file system has no unnamed files, as opposed to refusing this folder.
bool NoUnnamedFiles(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// The text a toolkit shows for `bytes`, with every run of replaced bytes as one U+FFFD (how
// many a toolkit writes for a run differs; the run itself is what identifies a name).
std::string LossyForm(std::string_view bytes) {
    std::string out;
    bool inRun = false;
    while (!bytes.empty()) {
        std::size_t length = Utf8SequenceLength(bytes);
        const bool replaced = length == 0 || bytes.substr(0, length) == Replacement;
        if (length == 0) length = 1;
        if (replaced) {
            if (!inRun) out.append(Replacement);
            inRun = true;
        } else {
            out.append(bytes.substr(0, length));
            inRun = false;
        }
        bytes.remove_prefix(length);
    }
    return out;
}

}  // namespace

std::string FindPathShownAs(const std::string& shown) {
    // A name that holds U+FFFD may itself be a real name, or the shown form of others.
    if (shown.find(Replacement) == std::string::npos) return shown;
    if (shown.front() != '/') return {};
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::string resolved;
    std::size_t at = 1;
    while (at <= shown.size()) {
        std::size_t end = shown.find('/', at);
        if (end == std::string::npos) end = shown.size();
        const std::string component = shown.substr(at, end - at);
        at = end + 1;
        if (component.empty()) continue;
        std::string candidate = resolved + "/" + component;
        if (component.find(Replacement) != std::string::npos) {
            const std::string wanted = LossyForm(component);
            std::unique_ptr<DIR, DirCloser> dir(
                ::opendir(resolved.empty() ? "/" : resolved.c_str()));
            if (!dir) return {};
            std::string match;
            int matches = 0;
            while (const dirent* entry = ::readdir(dir.get())) {
                if (LossyForm(entry->d_name) != wanted) continue;
                match = entry->d_name;
                ++matches;
            }
            if (matches != 1) return {};
            candidate = resolved + "/" + match;
        }
        resolved = std::move(candidate);
    }
    return resolved;
}

std::string ErrorText(int err) {
    return std::strerror(err);
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int ReadAll(int fd, std::string& bytes, off_t offset) {
    bytes.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_size > offset) bytes.reserve(static_cast<std::size_t>(st.st_size - offset));
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void SyncFolder(const std::string& folder) {
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) (void)::fsync(dir.Get());
}

TFileIdentity TFileIdentity::Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// ---------------------------------------------------------------------------------------

int64_t TFdStream::Read(void* buffer, int64_t count) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(count));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (error_ == 0) error_ = errno;
        return 0;
    }
}

int64_t TFdStream::Write(const void* buffer, int64_t count) {
    const int err =
        WriteAll(fd_, std::string_view(static_cast<const char*>(buffer),
                                       static_cast<std::size_t>(count > 0 ? count : 0)));
    if (err == 0) return count;
    if (error_ == 0) error_ = err;
    return 0;
}

int64_t TFdStream::CopyFrom(int source, int64_t offset, int64_t count) {
    int err = 0;
    const int64_t copied = pdf::CopyFileRange(source, offset, fd_, count, err);
    if (copied == CopyFailed && error_ == 0) error_ = err;
    return copied;
}

bool TFdStream::Truncate(int64_t size) {
    if (size >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    if (error_ == 0) error_ = errno;
    return false;
}

int64_t TFdStream::SharingBlockSize(int source) {
    return pdf::SharingBlockSize(source, fd_);
}

int64_t TFdStream::Seek(int64_t offset, pdf::TSeekOrigin origin) {
    const int whence = origin == pdf::TSeekOrigin::Beginning ? SEEK_SET
                       : origin == pdf::TSeekOrigin::Current ? SEEK_CUR
                                                             : SEEK_END;
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0 && error_ == 0) error_ = errno;
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

// ---------------------------------------------------------------------------------------

TMappedFile::~TMappedFile() {
    Release();
}

TMappedFile::TMappedFile(TMappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TMappedFile& TMappedFile::operator=(TMappedFile&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void TMappedFile::Release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

int TMappedFile::Open(const std::string& path) {
    Release();
    // Non-blocking, so a FIFO named like a PDF fails the regular-file test instead of waiting.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) return errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (st.st_size == 0) return 0;
    if (static_cast<uint64_t>(st.st_size) > SIZE_MAX) return EFBIG;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    if (data == MAP_FAILED) return errno;
    data_ = data;
    size_ = size;
    return 0;
}

std::string_view TMappedFile::View() const {
    return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view();
}

// ---------------------------------------------------------------------------------------

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Writes all of `bytes` at `offset`; 0, or the errno of the failure.
int WriteAllAt(int fd, const char* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, bytes, count, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

// The names of a file's extended attributes; a file system without them has none.
int AttributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : errno;
        std::string list(static_cast<std::size_t>(size), '\0');
        if (size > 0) {
            size = ::flistxattr(fd, list.data(), list.size());
            // Grown since it was measured.
            if (size < 0 && errno == ERANGE) continue;
            if (size < 0) return errno;
        }
        list.resize(static_cast<std::size_t>(size));
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = std::min(list.find('\0', at), list.size());
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return 0;
    }
    return ERANGE;
}

int AttributeValue(int fd, const std::string& name, std::string& value) {
    value.clear();
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        value.assign(static_cast<std::size_t>(size), '\0');
        if (size > 0) {
            size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (size < 0 && errno == ERANGE) continue;
            if (size < 0) return errno;
        }
        value.resize(static_cast<std::size_t>(size));
        return 0;
    }
    return ERANGE;
}

bool IsSecurityAttribute(const std::string& name) {
    return name.rfind("security.", 0) == 0;
}

}  // namespace

bool ParseInPlaceName(std::string_view name, dev_t& device, ino_t& inode) {
    if (name.substr(0, InPlaceNamePrefix.size()) != InPlaceNamePrefix) return false;
    name.remove_prefix(InPlaceNamePrefix.size());
    const std::size_t first = name.find('-');
    const std::size_t second = first == std::string_view::npos ? first : name.find('-', first + 1);
    if (second == std::string_view::npos || !IsRandomPart(name.substr(second + 1))) return false;
    const std::optional<uint64_t> dev = HexNumber(name.substr(0, first));
    const std::optional<uint64_t> ino = HexNumber(name.substr(first + 1, second - first - 1));
    if (!dev || !ino) return false;
    device = static_cast<dev_t>(*dev);
    inode = static_cast<ino_t>(*ino);
    return true;
}

int ReserveRoom(int to, off_t size) {
    if (size <= 0 || ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return 0;
    return errno == ENOSPC || errno == EDQUOT ? errno : 0;
}

int CopyOver(int from, int to, off_t size, const TCopyPace& pace) {
    if (::ftruncate(to, size) != 0) return errno;
    const off_t chunk = pace.Chunk > 0 ? static_cast<off_t>(pace.Chunk) : off_t{8} << 20;
    bool kernelCopy = true;
    std::vector<char> buffer;
    off_t done = 0;
    while (done < size) {
        const auto want = static_cast<std::size_t>(std::min(chunk, size - done));
        ssize_t n = 0;
        if (kernelCopy) {
            loff_t in = done;
            loff_t out = done;
            n = ::copy_file_range(from, &in, to, &out, want, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            buffer.resize(want);
            n = ::pread(from, buffer.data(), want, done);
            if (n > 0) {
                if (const int err =
                        WriteAllAt(to, buffer.data(), static_cast<std::size_t>(n), done);
                    err != 0)
                    return err;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // The new version is shorter than it was measured: something else cut it.
        if (n == 0) return EIO;
        done += n;
        if (pace.AfterChunk) pace.AfterChunk();
    }
    return ::fsync(to) == 0 ? 0 : errno;
}

int CopyExtendedAttributes(int from, int to, std::string* failedName) {
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (const int err = AttributeNames(from, wanted); err != 0) return err;
    if (const int err = AttributeNames(to, present); err != 0) return err;
    const auto fail = [&](const std::string& name, int err) {
        if (failedName) *failedName = name;
        return err;
    };
    for (const std::string& name : present) {
        if (IsSecurityAttribute(name) ||
            std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            continue;
        if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return fail(name, errno);
    }
    std::string value;
    std::string existing;
    for (const std::string& name : wanted) {
        // What this process may not read is not its to copy (another user's trusted.*).
        if (const int err = AttributeValue(from, name, value); err != 0) {
            if (err == ENODATA || err == EACCES || err == EPERM) continue;
            return fail(name, err);
        }
        if (AttributeValue(to, name, existing) == 0 && existing == value) continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            const int err = errno;
            if (IsSecurityAttribute(name) && (err == ENOTSUP || err == EPERM || err == EACCES))
                continue;
            return fail(name, err);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------

TReplacementFile::~TReplacementFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
}

int TReplacementFile::Create(const std::string& folder, bool allowUnnamed) {
    folder_ = folder;
    // Naming an unnamed file later goes through /proc; without it the named form is used.
    if (allowUnnamed && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_.Reset(fd);
            unnamed_ = true;
            // Held before the file has a name, so no sweep ever takes a live file for a
            // leftover (its times may be old ones it keeps for its target).
            if (::flock(fd, LOCK_EX) != 0) {
                const int err = errno;
                fd_.Reset(-1);
                return err;
            }
            return 0;
        }
        if (!NoUnnamedFiles(errno)) return errno;
    }
    std::string name = folder + std::string(TemporaryNamePrefix) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    fd_.Reset(fd);
    name_ = std::move(name);
    unnamed_ = false;
    // Until the lock is held the file is young: the sweep leaves young files alone.
    if (::flock(fd, LOCK_EX) != 0) {
        const int err = errno;
        ::unlink(name_.c_str());
        name_.clear();
        fd_.Reset(-1);
        return err;
    }
    return 0;
}

std::string TReplacementFile::Path() const {
    if (unnamed_) return "/proc/self/fd/" + std::to_string(fd_.Get());
    return name_;
}

int TReplacementFile::GiveName(const std::string& name, bool replace) {
    if (unnamed_ && name_.empty()) {
        // linkat cannot replace a file: the caller renames the new name over its target.
        if (::linkat(AT_FDCWD, Path().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return errno;
        name_ = name;
        return 0;
    }
    // The name must still be this file: another program may have put its own there.
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd_.Get(), &mine) != 0 || ::lstat(name_.c_str(), &named) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)
        return ReplacedByOther;
    int done = replace
                   ? ::rename(name_.c_str(), name.c_str())
                   : ::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    if (done != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // No renameat2 here: a link never replaces anything either.
        done = ::link(name_.c_str(), name.c_str());
        if (done == 0) ::unlink(name_.c_str());
    }
    if (done != 0) return errno;
    name_ = name;
    return 0;
}

int TReplacementFile::Replace(const std::string& target) {
    // An unnamed file gets a name of our pattern first and is renamed over the target at
    // once; a run killed in between leaves a file that the next run in this folder recognises
    // as stale.
    for (int attempt = 0; unnamed_ && name_.empty(); ++attempt) {
        if (attempt == 100) return EEXIST;
        const int err = GiveName(folder_ + RandomName(HeldNamePrefix), false);
        if (err != 0 && err != EEXIST) return err;
    }
    if (const int err = GiveName(target, true); err != 0) return err;
    name_.clear();
    return 0;
}

int TReplacementFile::NameAsPending(dev_t device, ino_t inode, const std::string& entryName) {
    // Where the file system keeps no attributes, the next run finds the file by its inode.
    (void)::fsetxattr(fd_.Get(), InPlaceTargetAttribute, entryName.data(), entryName.size(), 0);
    std::array<char, 48> ids{};
    std::snprintf(ids.data(), ids.size(), "%" PRIx64 "-%" PRIx64 "-", static_cast<uint64_t>(device),
                  static_cast<uint64_t>(inode));
    const std::string prefix = std::string(InPlaceNamePrefix) + ids.data();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int err = GiveName(folder_ + RandomName(prefix), false);
        if (err == EEXIST) continue;
        if (err != 0) return err;
        // The name must last before the file it stands for is touched.
        SyncFolder(folder_);
        return 0;
    }
    return EEXIST;
}

void TReplacementFile::Remove() {
    if (name_.empty()) return;
    ::unlink(name_.c_str());
    name_.clear();
    SyncFolder(folder_);
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir.get());
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!IsTemporaryName(entry->d_name)) continue;
        TFd fd(::openat(dirFd, entry->d_name,
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (fd.Get() < 0) continue;
        struct stat st {};
        // A file held since before it had a name and held no more is no live run's.
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            (!IsHeldName(entry->d_name) &&
             now - static_cast<int64_t>(st.st_mtim.tv_sec) < StaleAfterSeconds))
            continue;
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        // The name must still be the file that was found unheld.
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != st.st_ino || named.st_dev != st.st_dev)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

namespace {

bool IsOurName(std::string_view name) {
    return name.substr(0, TemporaryNamePrefix.size()) == TemporaryNamePrefix;
}

// The entry of the folder that is the file `device`/`inode`: the name the pending version
// gives when it gives one, else the first that is; empty when none is.
std::string EntryOf(int dirFd, int pendingFd, dev_t device, ino_t inode) {
    const auto isTarget = [&](const char* name) {
        struct stat st {};
        return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               st.st_dev == device && st.st_ino == inode;
    };
    std::string hint;
    if (AttributeValue(pendingFd, InPlaceTargetAttribute, hint) == 0 && !hint.empty() &&
        hint.find('/') == std::string::npos && hint.find('\0') == std::string::npos &&
        !IsOurName(hint) && isTarget(hint.c_str()))
        return hint;
    const int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0) return {};
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(scanFd));
    if (!dir) {
        ::close(scanFd);
        return {};
    }
    while (const dirent* entry = ::readdir(dir.get()))
        if (!IsOurName(entry->d_name) && isTarget(entry->d_name)) return entry->d_name;
    return {};
}

// Born no later than `than` (by the birth times where the file system keeps them): a file
// made after the new version was made is not the file it belongs to, whatever its number.
bool NotYounger(int fd, int than) {
    struct statx mine {};
    struct statx other {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &mine) != 0 ||
        ::statx(than, "", AT_EMPTY_PATH, STATX_BTIME, &other) != 0 ||
        !(mine.stx_mask & STATX_BTIME) || !(other.stx_mask & STATX_BTIME))
        return true;
    return mine.stx_btime.tv_sec < other.stx_btime.tv_sec ||
           (mine.stx_btime.tv_sec == other.stx_btime.tv_sec &&
            mine.stx_btime.tv_nsec <= other.stx_btime.tv_nsec);
}

// Finishes the copy of the pending version `name` over its file; no note when the version is
// not ours to handle (another user's, a live run's).
std::optional<TFolderNote> FinishPending(const std::string& folder, int dirFd,
                                         const std::string& name, const TCopyPace& pace) {
    dev_t device = 0;
    ino_t inode = 0;
    if (!ParseInPlaceName(name, device, inode)) return std::nullopt;
    TFd pending(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (pending.Get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(pending.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    // Its run still copies it.
    if (::flock(pending.Get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    struct stat named {};
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != st.st_ino || named.st_dev != st.st_dev)
        return std::nullopt;

    const TFolderNote kept{TReasonId::InPlaceKept, DisplayPath(name)};
    const std::string entry = EntryOf(dirFd, pending.Get(), device, inode);
    if (entry.empty()) return kept;
    TFd target(
        ::openat(dirFd, entry.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    const auto notFinished = [&](int err) {
        return TFolderNote{TReasonId::InPlaceNotFinished,
                           DisplayPath(entry) + " (" + ErrorText(err) + ")"};
    };
    if (target.Get() < 0) return notFinished(errno);
    struct stat targetSt {};
    if (::fstat(target.Get(), &targetSt) != 0 || targetSt.st_dev != device ||
        targetSt.st_ino != inode || !S_ISREG(targetSt.st_mode) ||
        !NotYounger(target.Get(), pending.Get()))
        return kept;
    // Our runs take turns on a file while they replace it.
    (void)::flock(target.Get(), LOCK_EX);
    if (const int err = ReserveRoom(target.Get(), st.st_size); err != 0) return notFinished(err);
    if (const int err = CopyOver(pending.Get(), target.Get(), st.st_size, pace); err != 0)
        return notFinished(err);
    // The times the new version carries are the ones its run meant the file to have.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(target.Get(), times);
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == st.st_ino && named.st_dev == st.st_dev)
        (void)::unlinkat(dirFd, name.c_str(), 0);
    SyncFolder(folder);
    return TFolderNote{TReasonId::InPlaceFinished, DisplayPath(entry)};
}

}  // namespace

std::vector<TFolderNote> SweepFolder(const std::string& folder, const TCopyPace& pace) {
    std::vector<TFolderNote> notes;
    std::vector<std::string> pending;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return notes;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, InPlaceNamePrefix.size()) == InPlaceNamePrefix)
            pending.emplace_back(name);
    }
    std::sort(pending.begin(), pending.end());
    for (const std::string& name : pending)
        if (auto note = FinishPending(folder, ::dirfd(dir.get()), name, pace))
            notes.push_back(std::move(*note));
    RemoveStaleTemporaryFiles(folder);
    return notes;
}

std::vector<TFolderNote> TFolderSweeps::Visit(const std::string& folder, const TCopyPace& pace) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!folders_.try_emplace(folder, false).second) {
        swept_.wait(lock, [&] { return folders_[folder]; });
        return {};
    }
    lock.unlock();
    std::vector<TFolderNote> notes;
    try {
        notes = SweepFolder(folder, pace);
    } catch (...) {
        // Whatever failed, the others must not wait for ever.
        lock.lock();
        folders_[folder] = true;
        swept_.notify_all();
        throw;
    }
    lock.lock();
    folders_[folder] = true;
    swept_.notify_all();
    return notes;
}

}  // namespace infobatch
