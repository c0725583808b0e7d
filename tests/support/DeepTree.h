#pragma once

// Folders nested deeper than a path of PATH_MAX bytes reaches: made, filled and removed step by
// step through descriptors, since no single path names their bottom.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testfs {

// `depth` folders named `name`, one inside the other, under `root`; in the innermost one the
// files `files` hold `bytes`. The innermost folder's path (with its "/"), or empty on failure.
inline std::string MakeDeepFolders(const std::string& root, const std::string& name, int depth,
                                   const std::vector<std::string>& files,
                                   const std::string& bytes) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = root + "/";
    for (int i = 0; i < depth && fd >= 0; ++i) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) {
            ::close(fd);
            return {};
        }
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += name + "/";
    }
    if (fd < 0) return {};
    bool written = true;
    for (const std::string& file : files) {
        const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        written = written && out >= 0 &&
                  ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (out >= 0) ::close(out);
    }
    ::close(fd);
    return written ? path : std::string();
}

// Removes `name` in the folder `dirFd` and all it holds, however deep.
inline void RemoveTreeAt(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // Searchable again in case a test took that away.
        (void)::fchmodat(dirFd, name, 0700, 0);
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            std::vector<std::string> names;
            if (DIR* dir = ::fdopendir(::dup(fd))) {
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string entryName = entry->d_name;
                    if (entryName != "." && entryName != "..") names.push_back(entryName);
                }
                ::closedir(dir);
            }
            for (const std::string& entryName : names)
                RemoveTreeAt(fd, entryName.c_str());
            ::close(fd);
        }
        (void)::unlinkat(dirFd, name, AT_REMOVEDIR);
        return;
    }
    (void)::unlinkat(dirFd, name, 0);
}

// Removes the folder `path` and all it holds.
inline void RemoveTree(const std::string& path) {
    RemoveTreeAt(AT_FDCWD, path.c_str());
}

}  // namespace testfs
