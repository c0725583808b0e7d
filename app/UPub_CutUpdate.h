#pragma once

// Undoing an appended update: the file gets back exactly the bytes it had before the run, by a
// new file that replaces it, and only while it still holds what the run left.

#include <cstdint>
#include <functional>
#include <string>

#include "UPub_RunJournal.h"

namespace infobatch {

// The SHA-256 (lowercase hex) of the bytes of `fd` from `offset` to the end. 0, or the errno
// of the failure.
int Sha256FromOffset(int fd, uint64_t offset, std::string& hex);

enum class TCutOutcome {
    Restored,      // the file holds its first UpdateOffset bytes and its old modification time
    ChangedSince,  // the file is no longer what the run left: it stays as it is
    Missing,       // no file at the path
    Failed,        // the file stays as it is; Detail says why
};

struct TCutResult {
    TCutOutcome Outcome = TCutOutcome::Failed;
    // For ChangedSince, what differs; for Failed, the system's text for the error.
    std::string Detail;
};

// Where tests step in: BeforeReplace runs once the new version is complete, before the last
// look at the file it replaces.
struct TCutSeams {
    std::function<void()> BeforeReplace;
};

TCutResult CutAppendedUpdate(const TJournalFile& file, const TCutSeams& seams = {});

}  // namespace infobatch
