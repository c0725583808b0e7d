#pragma once

// The lines the command line writes itself, in English and Chinese. Statuses and reasons come
// from the core; JSON keys, result names and the CSV header are the same in every language.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace infobatch::cli {

enum class TCliText {
    NoPdfFound,       // "no PDF files found."
    NotRecorded,      // the run goes on without a journal: %s is why
    UndoNotRecorded,  // the same for an undo
    NoRunsIn,         // %s is the journal's folder
    Undoes,           // %s is the run taken back
    PagesLabel,
    XmpLabel,
    DiffersFrom,  // %s is the entry's name
    NoChange,
    Removed,
    NoRunToUndo,
};

// A printf format for most: each text takes the same arguments in both languages.
const char* CliText(int32_t language, TCliText id);
// "%s" of the text filled with `argument`.
std::string CliText(int32_t language, TCliText id, std::string_view argument);

// "3 files", "1 file "; "3 个文件": `count` right-aligned in `width` columns.
std::string FileCountText(int32_t language, std::size_t count, int width = 0);
// "Undoing run ID (STARTED, N files): COMMAND"
std::string UndoingText(int32_t language, const std::string& run, const std::string& started,
                        std::size_t files, const std::string& command);

// An Info entry's name: "Author", "作者"; a key the program has no name for (a custom one) as
// it is.
std::string EntryName(int32_t language, std::string_view key);
// The name as --show and --dry-run label it: "Author:", "作者：".
std::string EntryLabel(int32_t language, std::string_view key);
// `text` padded with spaces to `columns` terminal columns (a CJK character takes two).
std::string PaddedTo(const std::string& text, std::size_t columns);

}  // namespace infobatch::cli
