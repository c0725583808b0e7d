#include "UPub_RorevUZE.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "RorevUZE0725.h"
#include "RorevUZEUnicode.h"
#include "UPub_FileDescriptor.h"

namespace infobatch {

namespace {

std::string ErrorText(int err) {
    return std::strerror(err);
}

// The temporary file a job saves into: removed when the job gives up on it.
class TTempFile {
public:
    TTempFile() = default;
    ~TTempFile() {
        if (!path_.empty() && !keep_) ::unlink(path_.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // Creates a private file (mode 0600) with a unique name in `folder` (ending with "/").
    bool Create(const std::string& folder, int& err) {
        std::string name = folder + ".infobatch-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            return false;
        }
        fd_.Reset(fd);
        path_ = std::move(name);
        return true;
    }
    const std::string& Path() const { return path_; }
    int Fd() const { return fd_.Get(); }
    // The file now lives on under another name, or is kept on purpose.
    void Keep() { keep_ = true; }

private:
    std::string path_;
    TFd fd_;
    bool keep_ = false;
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

// Root passes access(2) for files whose write bits are all clear; a file marked read-only that
// way is still treated as read-only, like an immutable one or one on a read-only mount.
bool IsWritable(const std::string& path, const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the saved file over the source in place, keeping the source's inode.
bool CopyBack(int from, const std::string& target, int& err) {
    TFd to(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (to.Get() < 0) {
        err = errno;
        return false;
    }
    if (::lseek(from, 0, SEEK_SET) < 0) {
        err = errno;
        return false;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    off_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) break;
        if (!WriteAll(to.Get(), buffer.data(), static_cast<std::size_t>(n))) {
            err = errno;
            return false;
        }
        total += n;
    }
    if (::ftruncate(to.Get(), total) != 0 || ::fsync(to.Get()) != 0 || to.Close() != 0) {
        err = errno;
        return false;
    }
    return true;
}

const char* IconvName(int32_t codePage) {
    switch (codePage) {
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 949:
            return "CP949";
        case 950:
            return "CP950";
        default:
            return nullptr;
    }
}

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

// The bytes handed to SetInfoEntry for one value.
std::string EntryBytes(pdf::ZUvuviZOR0725& facade, const std::string& value, bool doubleByte) {
    const std::u16string wide = pdf::ConvertUtf8ToUtf16(value, pdf::TByteOrderMark::Keep);
    if (doubleByte) {
        std::string encoded = facade.EncodeUnicodeText(wide);
        // A character that the code page writes with two bytes may still have a single-byte
        // PDF form (the middle dot, the degree sign); that form would be read as UTF-8 by
        // SetInfoEntry and lost, so such a value goes in as the UTF-8 it is.
        if (encoded.size() >= 2 && encoded[0] == '\xFE' && encoded[1] == '\xFF') return encoded;
        return value;
    }
    // Text arrives as UTF-8; a value that happens to start with FE FF would be taken as
    // UTF-16, so it goes in explicitly as the text it decodes to.
    if (value.size() >= 2 && value[0] == '\xFE' && value[1] == '\xFF')
        return "\xFE\xFF" +
               pdf::ConvertUtf16(wide, pdf::TTextForm::Utf16BE, pdf::TByteOrderMark::Keep);
    return value;
}

struct TEntry {
    int32_t Key;
    const char* Name;
    const std::optional<std::string>* Value;
};

TJobResult Rewrite(const std::string& folder, const std::string& fileName,
                   const TInfoValues& values, const TJobSeams& seams) {
    if (fileName.empty()) return {jsOpenFailed, "no file name"};
    const std::string source = folder + fileName;

    // A link is followed, so the file it points to is rewritten and the link stays a link.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(source.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return {jsOpenFailed, ErrorText(errno)};
    const std::string target = resolved.get();
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return {jsOpenFailed, ErrorText(errno)};
    if (!S_ISREG(st.st_mode)) return {jsOpenFailed, "not a regular file"};

    auto facade = std::make_unique<pdf::ZUvuviZOR0725>();
    const int32_t loaded = facade->LoadDocumentFile(target);
    if (loaded != 1) {
        return {jsOpenFailed, LoadFailureReason(loaded)};
    }

    if (!IsWritable(target, st)) return {jsFailed, "the file is read-only"};

    const std::array<TEntry, 4> entries = {{
        {1, "Author", &values.Author},
        {2, "Title", &values.Title},
        {3, "Subject", &values.Subject},
        {4, "Keywords", &values.Keywords},
    }};
    const int32_t codePage = ActiveCodePage();
    std::array<bool, entries.size()> doubleByte{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        doubleByte[i] = *entries[i].Value && HasDoubleByteChar(**entries[i].Value, codePage);
    if (std::find(doubleByte.begin(), doubleByte.end(), true) != doubleByte.end()) {
        auto* font = facade->AddEastAsianFont(1);
        if (!font || facade->SelectDocFont(font) != 1)
            return {jsFailed, "the East Asian font could not be added"};
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TEntry& entry = entries[i];
        if (!*entry.Value) continue;
        const std::string bytes = EntryBytes(*facade, **entry.Value, doubleByte[i]);
        if (facade->SetInfoEntry(entry.Key, bytes) != 1) {
            if (facade->LastError() == 201)
                return {jsFailed, "the document is encrypted; its information cannot be changed"};
            return {jsFailed, std::string("the ") + entry.Name + " entry could not be set"};
        }
    }

    // The XMP packet follows the same values in the same save, dated with its ModDate.
    pdf::TXmpValues xmp;
    xmp.Author = values.Author;
    xmp.Title = values.Title;
    xmp.Subject = values.Subject;
    xmp.Keywords = values.Keywords;
    facade->SetXmpValues(xmp);

    TTempFile temp;
    int err = 0;
    bool inPlace = false;
    if (seams.RefuseSourceFolder || !temp.Create(FolderOf(target), err)) {
        // The folder takes no new file: save elsewhere and copy the result over the source.
        if (!temp.Create(TempFolder(), err))
            return {jsFailed, "no temporary file could be made: " + ErrorText(err)};
        inPlace = true;
    }

    const int32_t saved =
        seams.Save ? seams.Save(*facade, temp.Path()) : facade->SaveDocumentFile(temp.Path());
    // Readers that show XMP before the Info entries keep showing the old values: worth a note
    // on a file that is otherwise complete.
    const std::string note = facade->LastXmpResult() == pdf::TXmpResult::Unparsable
                                 ? std::string(XmpNotUpdatedNote)
                                 : std::string();
    facade.reset();
    if (saved != 1) return {jsFailed, "the document could not be saved"};

    // The save wrote by name; make sure that name is still the file this job created.
    struct stat saved_st {};
    struct stat temp_st {};
    if (::fstat(temp.Fd(), &temp_st) != 0 || ::lstat(temp.Path().c_str(), &saved_st) != 0 ||
        temp_st.st_ino != saved_st.st_ino || temp_st.st_dev != saved_st.st_dev ||
        temp_st.st_size <= 0)
        return {jsFailed, "the saved file went missing"};
    if (::fsync(temp.Fd()) != 0)
        return {jsFailed, "the saved file could not be flushed: " + ErrorText(errno)};

    // A damaged source can make a save that no longer opens; the source is kept then.
    if (pdf::ZUvuviZOR0725().LoadDocumentFile(temp.Path()) != 1)
        return {jsFailed,
                "the rewritten file did not read back correctly; the file is left as it was"};

    if (inPlace) {
        if (!CopyBack(temp.Fd(), target, err)) {
            // The source may be partly overwritten now; the complete new file stays.
            temp.Keep();
            return {jsFailed, "the file could not be written back (" + ErrorText(err) +
                                  "); the new file is kept as " + temp.Path()};
        }
        return {jsComplete, note};
    }

    // Owner first: changing it clears set-id bits, which the mode then restores.
    if (::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0) {
        // Another user's file in a folder we may write: keeping our ownership is acceptable,
        // but its group at least is tried.
        (void)::fchown(temp.Fd(), static_cast<uid_t>(-1), st.st_gid);
    }
    if (::fchmod(temp.Fd(), st.st_mode & 07777) != 0)
        return {jsFailed, "the permissions could not be kept: " + ErrorText(errno)};
    if (::rename(temp.Path().c_str(), target.c_str()) != 0)
        return {jsFailed, "the file could not be replaced: " + ErrorText(errno)};
    temp.Keep();
    TFd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) (void)::fsync(dir.Get());
    return {jsComplete, note};
}

}  // namespace

TJobResult RewriteFileInfo(const std::string& folder, const std::string& fileName,
                           const TInfoValues& values, const TJobSeams& seams) {
    try {
        return Rewrite(folder, fileName, values, seams);
    } catch (const std::bad_alloc&) {
        return {jsFailed, "out of memory"};
    } catch (const std::exception& e) {
        return {jsFailed, e.what()};
    } catch (...) {
        return {jsFailed, "unexpected error"};
    }
}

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

std::string TMappedFile::Open(const std::string& path) {
    Release();
    // Non-blocking, so a FIFO named like a PDF fails the regular-file test instead of waiting.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) return ErrorText(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return ErrorText(errno);
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
    if (st.st_size == 0) return {};
    if (static_cast<uint64_t>(st.st_size) > SIZE_MAX) return "too large";
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    if (data == MAP_FAILED) return ErrorText(errno);
    data_ = data;
    size_ = size;
    return {};
}

std::string_view TMappedFile::View() const {
    return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view();
}

TProbeResult ProbePageCount(const std::string& path, const std::string& password) {
    TMappedFile file;
    std::string error = file.Open(path);
    if (!error.empty()) return {0, std::move(error)};
    try {
        auto facade = std::make_unique<pdf::ZUvuviZOR0725>();
        auto* link = facade->OpenDirectFromStream(file.View(), password);
        return {facade->DirectPageCount(link), {}};
    } catch (...) {
        return {0, {}};
    }
}

int32_t ActiveCodePage() {
    if (const char* forced = std::getenv("INFOBATCH_CODEPAGE"); forced && *forced) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(forced, &end, 10);
        if (errno == 0 && *end == '\0' && value >= 0 && value <= 65535)
            return static_cast<int32_t>(value);
    }
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    locale = locale.substr(0, locale.find_first_of(".@"));
    const std::string_view language = locale.substr(0, locale.find('_'));
    const std::string_view territory =
        locale.find('_') == std::string_view::npos ? "" : locale.substr(locale.find('_') + 1);
    if (language == "ja") return 932;
    if (language == "ko") return 949;
    if (language == "zh")
        return (territory == "TW" || territory == "HK" || territory == "MO") ? 950 : 936;
    return 0;
}

bool IsDoubleByteCodePage(int32_t codePage) {
    return IconvName(codePage) != nullptr;
}

bool HasDoubleByteChar(std::string_view value) {
    return HasDoubleByteChar(value, ActiveCodePage());
}

bool HasDoubleByteChar(std::string_view value, int32_t codePage) {
    const char* name = IconvName(codePage);
    if (!name) return false;
    bool anyHigh = false;
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x80) anyHigh = true;
    if (!anyHigh) return false;

    iconv_t cd = ::iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool found = false;
    std::size_t at = 0;
    while (at < value.size() && !found) {
        const std::size_t length = Utf8SequenceLength(value.substr(at));
        if (length == 0) {
            ++at;
            continue;
        }
        if (length > 1) {
            std::array<char, 4> in{};
            std::memcpy(in.data(), value.data() + at, length);
            std::array<char, 8> out{};
            char* inPtr = in.data();
            char* outPtr = out.data();
            std::size_t inLeft = length;
            std::size_t outLeft = out.size();
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                inLeft == 0 && out.size() - outLeft == 2)
                found = true;
        }
        at += length;
    }
    ::iconv_close(cd);
    return found;
}

std::string TrimValue(std::string_view value) {
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && static_cast<unsigned char>(value[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(value[last - 1]) <= 0x20)
        --last;
    return std::string(value.substr(first, last - first));
}

std::string LoadFailureReason(int32_t loaded) {
    return loaded == 2 ? "its pages could not be read: damaged, or it needs a password"
                       : "not a readable PDF document: damaged, or it needs a password";
}

}  // namespace infobatch
