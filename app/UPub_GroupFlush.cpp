#include "UPub_GroupFlush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "UPub_FileOperations.h"

namespace infobatch {

namespace {

// File systems whose flush of the whole system makes every file's data and names durable and
// reports write errors since the descriptor it is called on was opened (Linux 5.8 and later).
// A network or user-space file system may not: its files are flushed one by one.
bool FlushesAsAWhole(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // btrfs
        case 0xF2F52010UL:  // F2FS
            return true;
        default:
            return false;
    }
}

int FlushOne(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

void TGroupFlush::Watch(const std::string& folder) {
    // Held throughout, so no job writes in a folder before the descriptor that reports its
    // errors is open, even when another job is opening it at that moment.
    std::lock_guard lock(mutex_);
    if (!folders_.insert(folder).second) return;
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (dir.Get() < 0 || ::fstat(dir.Get(), &st) != 0) return;
    if (systems_.count(st.st_dev) != 0 || others_.count(st.st_dev) != 0) return;
    struct statfs fs {};
    if (::fstatfs(dir.Get(), &fs) != 0 || !FlushesAsAWhole(fs)) {
        others_.insert(st.st_dev);
        return;
    }
    systems_.try_emplace(st.st_dev, dir.Release());
}

std::vector<int> TGroupFlush::Flush(const std::vector<int>& files) {
    std::vector<int> errors(files.size(), 0);
    // The files of each watched file system, by their index.
    std::map<dev_t, std::vector<std::size_t>> bySystem;
    std::vector<std::size_t> alone;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < files.size(); ++i) {
            struct stat st {};
            if (::fstat(files[i], &st) == 0 && systems_.count(st.st_dev) != 0)
                bySystem[st.st_dev].push_back(i);
            else
                alone.push_back(i);
        }
    }
    for (const auto& [device, members] : bySystem) {
        // One file gains nothing from flushing the whole system.
        int whole = -1;
        if (members.size() > 1) {
            // Entries are never removed, so the descriptor outlives the lock.
            int system = -1;
            {
                std::lock_guard lock(mutex_);
                system = systems_.at(device).Get();
            }
            whole = ::syncfs(system) == 0 ? 0 : errno;
        }
        if (whole == 0) continue;
        // Each file's own flush tells which one failed.
        alone.insert(alone.end(), members.begin(), members.end());
    }
    // Their writes all start first, so the data of the group travels together and each flush
    // then mostly waits for what is already under way.
    for (const std::size_t i : alone)
        (void)::sync_file_range(files[i], 0, 0, SYNC_FILE_RANGE_WRITE);
    for (const std::size_t i : alone)
        errors[i] = FlushOne(files[i]);
    return errors;
}

void SyncFolders(const std::set<std::string>& folders) {
    for (const std::string& folder : folders)
        SyncFolder(folder);
}

}  // namespace infobatch
