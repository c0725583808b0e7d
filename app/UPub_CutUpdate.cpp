#include "UPub_CutUpdate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "UPub_FileOperations.h"

namespace infobatch {

namespace {

TCutResult Changed(std::string why) {
    return {TCutOutcome::ChangedSince, std::move(why)};
}
TCutResult Failure(int err) {
    return {TCutOutcome::Failed, ErrorText(err)};
}

// What of `now` differs from the stamp the run left; empty when nothing does.
std::string Difference(const TFileStamp& now, const TFileStamp& written) {
    if (now.Device != written.Device || now.Inode != written.Inode)
        return "another file is at the path";
    if (now.Size != written.Size) return "its size changed";
    if (now.ModifiedNs != written.ModifiedNs) return "its modification time changed";
    return {};
}

}  // namespace

int Sha256FromOffset(int fd, uint64_t offset, std::string& hex) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return ENOMEM;
    std::vector<char> buffer(std::size_t{1} << 20);
    auto at = static_cast<off_t>(offset);
    if (at < 0) return EINVAL;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return ENOMEM;
        at += n;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return ENOMEM;
    static constexpr char Digits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int i = 0; i < length; ++i) {
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 15];
    }
    return 0;
}

TCutResult CutAppendedUpdate(const TJournalFile& file, const TCutSeams& seams) {
    if (!file.Appended)
        return {TCutOutcome::Failed, "the run did not append an update to this file"};
    // The journal may have been edited: a cut must end where the file was before.
    if (file.Before.Size != file.UpdateOffset || file.UpdateOffset > file.Written.Size)
        return {TCutOutcome::Failed, "the journal's sizes for this file disagree"};
    const std::string& path = file.Path;

    // The run wrote the file itself, never a link to it: a link there now is another file.
    TFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (source.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {TCutOutcome::Missing, {}};
        if (errno == ELOOP) return Changed("a link is at the path");
        return Failure(errno);
    }
    struct stat st {};
    if (::fstat(source.Get(), &st) != 0) return Failure(errno);
    if (!S_ISREG(st.st_mode)) return Changed("not a regular file");
    const TFileStamp checked = TFileStamp::Of(st);
    if (std::string why = Difference(checked, file.Written); !why.empty())
        return Changed(std::move(why));
    std::string hash;
    if (const int err = Sha256FromOffset(source.Get(), file.UpdateOffset, hash); err != 0)
        return Failure(err);
    if (hash != file.UpdateSha256) return Changed("the appended bytes differ");

    TReplacementFile temp;
    const std::string folder = FolderOf(path);
    if (const int err = temp.Create(folder); err != 0) return Failure(err);
    if (const int err = CopyOver(source.Get(), temp.Fd(), static_cast<off_t>(file.UpdateOffset));
        err != 0)
        return Failure(err);

    // Owner first: changing it clears set-id bits, which the mode puts back.
    struct stat mine {};
    if (::fstat(temp.Fd(), &mine) != 0) return Failure(errno);
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
        ::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0)
        return Failure(errno);
    // Before the mode: an ACL sets the mode's group bits, which the mode then puts back.
    std::string attribute;
    if (const int err = CopyExtendedAttributes(source.Get(), temp.Fd(), &attribute); err != 0)
        return {TCutOutcome::Failed,
                attribute.empty() ? ErrorText(err) : attribute + ": " + ErrorText(err)};
    if (::fchmod(temp.Fd(), st.st_mode & 07777) != 0) return Failure(errno);
    // The access time as it was before this check read the file.
    timespec modified{static_cast<time_t>(file.Before.ModifiedNs / 1000000000),
                      static_cast<long>(file.Before.ModifiedNs % 1000000000)};
    if (modified.tv_nsec < 0) {
        modified.tv_sec -= 1;
        modified.tv_nsec += 1000000000;
    }
    const timespec fixed[2] = {st.st_atim, modified};
    if (::futimens(temp.Fd(), fixed) != 0) return Failure(errno);

    if (seams.BeforeReplace) seams.BeforeReplace();
    // Runs of ours that replace the same file take turns, so none replaces another's unseen;
    // and the path must still lead to the file that was checked, as it was checked.
    (void)::flock(source.Get(), LOCK_EX);
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) {
        if (errno == ENOENT) return {TCutOutcome::Missing, {}};
        return Failure(errno);
    }
    if (std::string why = Difference(TFileStamp::Of(now), checked); !why.empty())
        return Changed(std::move(why));
    if (::fstat(source.Get(), &now) != 0) return Failure(errno);
    if (std::string why = Difference(TFileStamp::Of(now), checked); !why.empty())
        return Changed(std::move(why));
    if (const int err = temp.Replace(path); err != 0) {
        if (err == TReplacementFile::ReplacedByOther)
            return {TCutOutcome::Failed, "the new version's temporary file was replaced"};
        return Failure(err);
    }
    SyncFolder(folder);
    return {TCutOutcome::Restored, {}};
}

}  // namespace infobatch
