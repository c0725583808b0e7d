#include "UPub_FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "UPub_TextForms.h"

namespace infobatch {

namespace {

// Names the system gives by mkostemp and we give by linkat look alike: six letters or digits.
constexpr std::size_t RandomNameLength = 6;
// A file of our pattern that nobody holds is left over only when it is older than this; a run
// that has just created one may not hold its lock yet.
constexpr int64_t StaleAfterSeconds = 60;

bool IsTemporaryName(std::string_view name) {
    if (name.size() != TemporaryNamePrefix.size() + RandomNameLength ||
        name.substr(0, TemporaryNamePrefix.size()) != TemporaryNamePrefix)
        return false;
    for (char c : name.substr(TemporaryNamePrefix.size())) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

std::string RandomName() {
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
    std::string name(TemporaryNamePrefix);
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
            (void)::flock(fd, LOCK_EX);
            return 0;
        }
        if (!NoUnnamedFiles(errno)) return errno;
    }
    // Leftovers can only come from this form (or from the moment between linkat and rename).
    RemoveStaleTemporaryFiles(folder);
    std::string name = folder + std::string(TemporaryNamePrefix) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    fd_.Reset(fd);
    name_ = std::move(name);
    unnamed_ = false;
    (void)::flock(fd, LOCK_EX);
    return 0;
}

std::string TReplacementFile::Path() const {
    if (!unnamed_) return name_;
    return "/proc/self/fd/" + std::to_string(fd_.Get());
}

int TReplacementFile::Replace(const std::string& target) {
    if (!unnamed_) {
        // The name must still be this file: another program may have put its own there.
        struct stat mine {};
        struct stat named {};
        if (::fstat(fd_.Get(), &mine) != 0 || ::lstat(name_.c_str(), &named) != 0 ||
            mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)
            return ReplacedByOther;
        if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
        name_.clear();
        return 0;
    }
    // linkat cannot replace a file, so the new file gets a name of our pattern first and is
    // renamed over the target at once; a run killed in between leaves a file that the next
    // run in this folder recognises as stale.
    const std::string self = Path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder_ + RandomName();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        name_ = std::move(name);
        if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
        name_.clear();
        return 0;
    }
    return EEXIST;
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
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
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            now - static_cast<int64_t>(st.st_mtim.tv_sec) < StaleAfterSeconds)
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

}  // namespace infobatch
