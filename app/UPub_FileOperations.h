#pragma once

// File operations the job and the settings share: whole writes, a descriptor as an engine byte
// stream, read-only maps, file identities, and the temporary file that replaces a file in one
// step. Paths are bytes from end to end: nothing here decodes or re-encodes a name.

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "RorevUZEFiles.h"
#include "UPub_FileDescriptor.h"
#include "UPub_Reasons.h"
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
    int64_t SharingBlockSize(int source) override;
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
// The prefix of the name a file gets that was held (locked) before it had any name: left by a
// run that died, it is taken away at once by the next run, whatever its age.
inline constexpr std::string_view HeldNamePrefix = ".infobatch-held-";
// The prefix of a complete new version that is being copied over its file in place: the
// device and inode of that file follow in hex ("-"-separated), then six random letters. Left
// behind only by a run that died during the copy; the next run in the folder finishes it.
inline constexpr std::string_view InPlaceNamePrefix = ".infobatch-inplace-";
// The extended attribute (where the file system takes one) that names the file a pending
// in-place version belongs to, by its entry name in the folder.
inline constexpr const char* InPlaceTargetAttribute = "user.infobatch.target";

// The device and inode a pending in-place version's name gives; false for any other name.
bool ParseInPlaceName(std::string_view name, dev_t& device, ino_t& inode);

// How the copy of a new version over its file goes: in pieces of `Chunk` bytes (0: a default),
// each followed by AfterChunk (tests slow it down there, to kill it halfway).
struct TCopyPace {
    int64_t Chunk = 0;
    std::function<void()> AfterChunk;
};

// Reserves the blocks a copy of `size` bytes over `to` needs without changing the file; 0, or
// ENOSPC/EDQUOT when there is no room (a file system that cannot reserve is not an error).
int ReserveRoom(int to, off_t size);
// Writes the whole of `from` (`size` bytes) over `to`: cuts or extends it to that size, copies
// the bytes and flushes them. 0, or the errno of the failure (the file is then partly written).
int CopyOver(int from, int to, off_t size, const TCopyPace& pace = {});

// Gives `to` the extended attributes of `from` that this process may read and set: user.*,
// trusted.*, the access ACL (system.posix_acl_access), and security.* where the system
// allows (a refusal of those is skipped). Attributes of `to` that `from` lacks are removed,
// so an ACL the folder passed on to a new file does not stay; security labels are left to the
// system. 0, or the errno of the failure, with the attribute in `failedName`.
int CopyExtendedAttributes(int from, int to, std::string* failedName = nullptr);

// A new file in a folder that receives a name only when it replaces its target, so a run that
// is killed leaves nothing behind. Where the file system cannot make unnamed files it is
// created under a hidden name of our own and removed again unless it replaced its target.
// Either way it holds an exclusive lock from before it has any name until it is gone: a named
// one without a holder is known to be left over from a run that died.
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
    // Gives the file the name of a pending in-place version of the file `device`/`inode`,
    // known in the folder as `entryName`, and makes that name durable; 0, ReplacedByOther, or
    // the errno of the failure. The name is removed again when the object goes, unless Keep
    // was called.
    int NameAsPending(dev_t device, ino_t inode, const std::string& entryName);
    // The pending name, while it has one.
    const std::string& PendingName() const { return name_; }
    // Leaves the pending name in place for the next run to finish the copy.
    void Keep() { name_.clear(); }
    // Removes the file's name now and makes that durable (a pending one, once copied).
    void Remove();

private:
    int GiveName(const std::string& name, bool replace);

    TFd fd_;
    std::string folder_;
    std::string name_;  // the named form's path, empty once it no longer needs removing
    bool unnamed_ = false;
};

// Removes files of our naming pattern in `folder` that no live run holds: ours (same owner),
// regular, unlocked, and older than a minute (a file that another run has only just made may
// not be locked yet). The number removed.
int RemoveStaleTemporaryFiles(const std::string& folder);

// What a run found in a folder before it wrote there, for the log.
struct TFolderNote {
    TReasonId Why = TReasonId::None;
    std::string Detail;
};

// Readies `folder` for a run's writes: first finishes every in-place change that a run which
// died left there (only over the very file it belongs to: same device and inode, a file no
// younger than the new version), then removes stale temporary files. Notes say what was
// finished, and what was kept and why.
std::vector<TFolderNote> SweepFolder(const std::string& folder, const TCopyPace& pace = {});

// The folders one run has swept: each is swept once, by the first job that writes there;
// the run's other jobs in that folder wait until it is done.
class TFolderSweeps {
public:
    // SweepFolder's notes for the job that swept; empty for the others.
    std::vector<TFolderNote> Visit(const std::string& folder, const TCopyPace& pace = {});

private:
    std::mutex mutex_;
    std::condition_variable swept_;
    std::map<std::string, bool> folders_;  // true once swept
};

}  // namespace infobatch
