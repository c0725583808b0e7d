#include "UPub_FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "UPub_FileDescriptor.h"
#include "UPub_FileOperations.h"
#include "UPub_VirtualStringTree.h"

namespace infobatch {

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct TName {
    std::string Name;
    unsigned char Type = DT_UNKNOWN;
    bool operator<(const TName& other) const { return Name < other.Name; }
};

// A folder being walked: its descriptor, kept to open its subfolders, and those still to go.
struct TFrame {
    std::unique_ptr<TFd> Fd;
    std::string Path;  // ends with "/"
    std::vector<std::string> Subfolders;
    std::size_t Next = 0;
};

TWalkEntry FolderProblem(const std::string& path, int err) {
    if (err == EACCES || err == EPERM) return {path, TReasonId::FolderNotEntered, {}};
    return {path, TReasonId::FolderNotSearched, ErrorText(err)};
}

TWalkEntry EntryProblem(const std::string& path, int err) {
    const TReasonId why = ReasonForReadError(err);
    return {path, why, why == TReasonId::ReadError ? ErrorText(err) : std::string()};
}

class TWalk {
public:
    TWalk(const std::vector<std::string>& extensions, const TWalkVisitor& visit)
        : extensions_(extensions), visit_(visit) {}

    void Run(const std::string& root) {
        std::string path = root;
        if (path.empty() || path.back() != '/') path.push_back('/');
        // The folder given is taken as named, even through a link.
        auto fd = std::make_unique<TFd>(
            ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
        if (fd->Get() < 0) {
            visit_(FolderProblem(path, errno));
            return;
        }
        Enter(std::move(fd), std::move(path));
        while (!frames_.empty()) {
            TFrame& frame = frames_.back();
            if (frame.Next == frame.Subfolders.size()) {
                frames_.pop_back();
                continue;
            }
            const std::string& name = frame.Subfolders[frame.Next++];
            std::string childPath = frame.Path + name + "/";
            // Not through a link: one put in place of the folder since it was listed is not
            // followed either.
            auto child = std::make_unique<TFd>(
                ::openat(frame.Fd->Get(), name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            const int err = errno;
            // A folder whose last subfolder is open is done with: a deep chain of folders
            // holds no descriptor per level.
            if (frame.Next == frame.Subfolders.size()) frames_.pop_back();
            if (child->Get() < 0) {
                visit_(FolderProblem(childPath, err));
                continue;
            }
            Enter(std::move(child), std::move(childPath));
        }
    }

private:
    // Lists the folder, visits its files and queues its subfolders.
    void Enter(std::unique_ptr<TFd> fd, std::string path) {
        struct stat st {};
        if (::fstat(fd->Get(), &st) != 0) {
            visit_(FolderProblem(path, errno));
            return;
        }
        // A folder met again (one mounted inside itself) had its files visited the first time.
        if (!walked_.insert({st.st_dev, st.st_ino}).second) return;

        std::vector<TName> names;
        {
            const int listing = ::fcntl(fd->Get(), F_DUPFD_CLOEXEC, 0);
            std::unique_ptr<DIR, TDirCloser> dir(listing >= 0 ? ::fdopendir(listing) : nullptr);
            if (!dir) {
                const int err = errno;
                if (listing >= 0) ::close(listing);
                visit_(FolderProblem(path, err));
                return;
            }
            for (;;) {
                errno = 0;
                const dirent* entry = ::readdir(dir.get());
                if (entry == nullptr) {
                    if (errno != 0) visit_(FolderProblem(path, errno));
                    break;
                }
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back({std::string(name), entry->d_type});
            }
        }
        std::sort(names.begin(), names.end());

        TFrame frame;
        frame.Path = path;
        for (const TName& name : names) {
            const bool accepted = IsAcceptedExtension(name.Name, extensions_);
            // What is surely neither a folder nor a PDF file needs no look.
            if (!accepted && name.Type != DT_DIR && name.Type != DT_UNKNOWN) continue;
            const std::string entryPath = path + name.Name;
            if (::fstatat(fd->Get(), name.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Removed since it was listed: there is nothing to leave out.
                if (errno != ENOENT) visit_(EntryProblem(entryPath, errno));
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                frame.Subfolders.push_back(name.Name);
                continue;
            }
            if (!accepted) continue;
            if (S_ISLNK(st.st_mode)) {
                if (::fstatat(fd->Get(), name.Name.c_str(), &st, 0) != 0) {
                    visit_(EntryProblem(entryPath, errno));
                    continue;
                }
                if (S_ISDIR(st.st_mode)) continue;
            }
            if (entryPath.size() >= PATH_MAX) {
                visit_({entryPath, TReasonId::PathTooLong, {}});
                continue;
            }
            visit_({entryPath, TReasonId::None, {}});
        }
        if (frame.Subfolders.empty()) return;
        frame.Fd = std::move(fd);
        frames_.push_back(std::move(frame));
    }

    const std::vector<std::string>& extensions_;
    const TWalkVisitor& visit_;
    // Depth first: the innermost folder last.
    std::vector<TFrame> frames_;
    std::set<std::pair<dev_t, ino_t>> walked_;
};

}  // namespace

void WalkFolder(const std::string& root, const std::vector<std::string>& extensions,
                const TWalkVisitor& visit) {
    TWalk(extensions, visit).Run(root);
}

}  // namespace infobatch
