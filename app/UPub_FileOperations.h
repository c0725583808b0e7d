#pragma once

// File operations the job and the settings share: whole writes, a descriptor as an engine byte
// stream, read-only maps, file identities, and the temporary file that replaces a file in one
// step. Paths are bytes from end to end: nothing here decodes or re-encodes a name.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RorevUZEFiles.h"
#include "UPub_FileDescriptor.h"
#include "UPub_TextForms.h"

namespace infobatch {

// The system's text for an errno value ("No space left on device").
std::string ErrorText(int err);

// Writes all of `bytes`; 0, or the errno of the failure.
int WriteAll(int fd, std::string_view bytes);

// Reads the rest of a descriptor from `offset` into `bytes`; 0, or the errno of the failure.
int ReadAll(int fd, std::string& bytes, off_t offset = 0);

// The folder part of a path, ending with "/" ("./" for a bare name).
std::string FolderOf(const std::string& path);

// Makes a rename in `folder` durable; a folder that cannot be synced is not an error.
void SyncFolder(const std::string& folder);

// The path whose bytes a toolkit showed as `shown` (UTF-8 in which U+FFFD stands for bytes that
// were not UTF-8): `shown` itself when it holds no U+FFFD, else, folder by folder, the one
// entry whose name reads as that component. Empty when none does or when two do: the choice is
// then not ours to make.
std::string FindPathShownAs(const std::string& shown);

// What tells one file from another and from an earlier state of itself.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t ModifiedSeconds = 0;
    int64_t ModifiedNanoseconds = 0;

    static TFileIdentity Of(const struct stat& st);
    bool operator==(const TFileIdentity&) const = default;
};

// An open descriptor as the engine's byte stream. The first system error is kept, so a failed
// save can say why.
class TFdStream final : public pdf::TByteStream {
public:
    explicit TFdStream(int fd) : fd_(fd) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, pdf::TSeekOrigin origin) override;
    int64_t CopyFrom(int source, int64_t offset, int64_t count) override;
    bool Truncate(int64_t size) override;
    // 0 while nothing failed.
    int Error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// A read-only memory map of a whole file. Unmapped when destroyed.
class TMappedFile {
public:
    TMappedFile() = default;
    ~TMappedFile();
    TMappedFile(TMappedFile&& other) noexcept;
    TMappedFile& operator=(TMappedFile&& other) noexcept;
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    // Maps the regular file at `path`; an empty file gives an empty view. 0, or the errno of
    // the failure: EISDIR for a folder, EINVAL for anything else that is not a regular file.
    int Open(const std::string& path);
    std::string_view View() const;

private:
    void Release();
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// The prefix of the names our temporary files carry while they have one.
inline constexpr std::string_view TemporaryNamePrefix = ".infobatch-";

// A new file in a folder that receives a name only when it replaces its target, so a run that
// is killed leaves nothing behind. Where the file system cannot make unnamed files it is
// created under a hidden name of our own and removed again unless it replaced its target.
// Either way it holds an exclusive lock while it lives: a named one without a holder is known
// to be left over from a run that died.
class TReplacementFile {
public:
    TReplacementFile() = default;
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Creates the file (mode 0600) in `folder` (ending with "/"); 0, or the errno of the
    // failure. `allowUnnamed` false forces the named form.
    int Create(const std::string& folder, bool allowUnnamed = true);
    int Fd() const { return fd_.Get(); }
    bool Unnamed() const { return unnamed_; }
    // A path that opens this very file, also while it has no name.
    std::string Path() const;
    // What Replace returns when the named form's name no longer leads to this file.
    static constexpr int ReplacedByOther = -1;
    // Gives the file the name `target` (which must lie in the folder), replacing whatever had
    // it in one step; 0, ReplacedByOther, or the errno of the failure.
    int Replace(const std::string& target);

private:
    TFd fd_;
    std::string folder_;
    std::string name_;  // the named form's path, empty once it no longer needs removing
    bool unnamed_ = false;
};

// Removes files of our naming pattern in `folder` that no live run holds: ours (same owner),
// regular, unlocked, and older than a minute (a file that another run has only just made may
// not be locked yet). The number removed.
int RemoveStaleTemporaryFiles(const std::string& folder);

}  // namespace infobatch
