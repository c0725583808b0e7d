#pragma once

// Whether a run may replace a file: the rule the job applies to its source before it writes,
// shared with the preview so that both give the same reason for a file a run leaves alone.

#include <sys/stat.h>

#include <string>

#include "UPub_Reasons.h"

namespace infobatch {

// Why a file may not be replaced; Why None when it may.
struct TWriteRefusal {
    TReasonId Why = TReasonId::None;
    std::string Detail;
};

// The job's rule for its source `path` (a path without links) whose status is `st`: not on a
// read-only mount, with a write bit set and writable for this process. Root passes access(2)
// for a file whose write bits are all clear; such a file still counts as read-only, like an
// immutable one.
TWriteRefusal SourceWriteRefusal(const std::string& path, const struct stat& st);

// The reason for the errno with which a folder refused a new file.
TReasonId FolderRefusalReason(int err);

// What a run will need of the file at `path` (links followed) whose status is `st`: the
// source's rule, then a folder that takes a new file. The job learns the latter by making its
// new file; a preview asks for the same permission.
TWriteRefusal WriteRefusal(const std::string& path, const struct stat& st);

}  // namespace infobatch
