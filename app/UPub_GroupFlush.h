#pragma once

// Flushing many new files at once. A flush waits for the disk; a run that flushes each new
// file and its folder in turn waits twice per file, which dominates small files. A group's
// files are flushed together instead: on a local file system by one flush of the whole file
// system (which its journal commits once), elsewhere each file by its own flush. Errors stay
// per file: when the file system's flush reports one, each file is flushed on its own to
// find out which.

#include <sys/types.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "UPub_FileDescriptor.h"

namespace infobatch {

class TGroupFlush {
public:
    // Called before a run first writes in `folder`: the flush of the folder's file system then
    // reports every write error from that moment on. Files on a file system never watched are
    // flushed one by one.
    void Watch(const std::string& folder);
    // Makes the files behind `files` durable; for each, 0 or the errno its flush failed with.
    std::vector<int> Flush(const std::vector<int>& files);

private:
    std::mutex mutex_;
    // One descriptor per local file system, opened when the first folder on it was watched.
    std::map<dev_t, TFd> systems_;
    std::set<dev_t> others_;
    std::set<std::string> folders_;
};

// Flushes each folder once (the renames into it become durable).
void SyncFolders(const std::set<std::string>& folders);

}  // namespace infobatch
