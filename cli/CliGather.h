#pragma once

// The files of one command: those named, those found in the folders named, and those of the
// --csv table with its values.

#include <cstdint>
#include <string>
#include <vector>

#include "CliArguments.h"
#include "UPub_RunPlan.h"
#include "UPub_VirtualStringTree.h"

namespace infobatch::cli {

struct TWork {
    // Each file is read again when it is shown or changed; the list only refuses what cannot
    // be read at all, without counting pages.
    TFileList List{ProbeReadable};
    // Files that did not make it into the list, and folders that could not be searched.
    std::vector<TUnreadFile> Unread;
    // Values of the table for a file, by its path; the command line's values win over them.
    TValueTable Table;
};

// Reads the --csv table and puts its files into the work; empty text, or why it failed.
std::string ReadTable(const TOptions& options, int32_t language, TWork& work);

// Adds the files and folders of the command line; a folder is searched for files with one of
// `extensions`.
void GatherPaths(const TOptions& options, int32_t language,
                 const std::vector<std::string>& extensions, TWork& work);

}  // namespace infobatch::cli
