#include "UPub_WriteAccess.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "UPub_FileOperations.h"

namespace infobatch {

TWriteRefusal SourceWriteRefusal(const std::string& path, const struct stat& st) {
    // The mount first: a read-only file on it is read-only for that reason above all.
    struct statvfs mount {};
    if (::statvfs(path.c_str(), &mount) == 0 && (mount.f_flag & ST_RDONLY) != 0)
        return {TReasonId::ReadOnlyFileSystem, {}};
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return {TReasonId::ReadOnly, {}};
    if (::access(path.c_str(), W_OK) != 0)
        return {errno == EROFS ? TReasonId::ReadOnlyFileSystem : TReasonId::ReadOnly, {}};
    return {};
}

TReasonId FolderRefusalReason(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return TReasonId::FolderFull;
        // A source on a read-only mount was refused as such before its folder was asked; the
        // system's text still names the mount.
        case EACCES:
        case EPERM:
        case EROFS:
            return TReasonId::FolderNotWritable;
        default:
            return TReasonId::FolderRefused;
    }
}

TWriteRefusal WriteRefusal(const std::string& path, const struct stat& st) {
    // The job rewrites the file a link points to, in that file's folder.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        const int err = errno;
        const TReasonId why = ReasonForReadError(err);
        return {why, why == TReasonId::ReadError ? ErrorText(err) : std::string()};
    }
    const std::string target = resolved.get();
    if (TWriteRefusal refusal = SourceWriteRefusal(target, st); refusal.Why != TReasonId::None)
        return refusal;
    const std::string folder = FolderOf(target);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        return {FolderRefusalReason(err), ErrorText(err)};
    }
    return {};
}

}  // namespace infobatch
