#pragma once

// The files a folder given to a run holds: its PDF files and those of its subfolders, and a
// row for every entry the walk could not read, so that nothing is left out unsaid. The walk
// goes from folder to folder through open descriptors, so it reaches folders whose paths are
// longer than the system takes whole.

#include <functional>
#include <string>
#include <vector>

#include "UPub_Reasons.h"

namespace infobatch {

// A file found (Why None), or an entry that could not be read and why: a folder whose path
// ends with "/", or a file.
struct TWalkEntry {
    std::string Path;
    TReasonId Why = TReasonId::None;
    std::string Detail;
};

using TWalkVisitor = std::function<void(const TWalkEntry& entry)>;

// Visits the files under `root` whose names end with one of `extensions` (FileList's rule),
// folder by folder in name order: a folder's files, then each subfolder in turn. A link to a
// file counts as the file; a link to a folder is not followed, so no loop of links makes the
// walk endless, nor does a folder mounted inside itself (walked once). A file whose path is
// longer than PATH_MAX is reported, not visited: a job opens files by path.
void WalkFolder(const std::string& root, const std::vector<std::string>& extensions,
                const TWalkVisitor& visit);

}  // namespace infobatch
