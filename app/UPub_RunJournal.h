#pragma once

// The run journal: what each run changed, file by file, so that a later run can undo it. One
// file of JSON lines per run in the user's state folder; a run that is killed keeps every line
// it had written, and the reader takes nothing it cannot check.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UPub_FileDescriptor.h"

namespace infobatch {

// What identifies a file's bytes as a run left them.
struct TFileStamp {
    uint64_t Device = 0, Inode = 0, Size = 0;
    int64_t ModifiedNs = 0;  // st_mtim in nanoseconds

    static TFileStamp Of(const struct stat& st);
    bool operator==(const TFileStamp&) const = default;
};

// One Info entry a run changed or removed; nullopt: the file had no such entry / has none now.
struct TJournalEntry {
    std::string Key;
    std::optional<std::string> Old, New;  // UTF-8

    bool operator==(const TJournalEntry&) const = default;
};

struct TJournalFile {
    std::string Path;  // the file the run wrote, as bytes (absolute)
    std::vector<TJournalEntry> Entries;
    std::optional<std::string> OldXmpPacket;  // the XMP packet before, when the run changed it
    TFileStamp Before;                        // the file before the run (Size, ModifiedNs used)
    TFileStamp Written;                       // the file as the run left it
    bool Appended = false;                    // changed by an appended (incremental) update
    uint64_t UpdateOffset = 0;                // where that update starts (the old size)
    std::string UpdateSha256;  // hex SHA-256 of the bytes from UpdateOffset to the end

    bool operator==(const TJournalFile&) const = default;
};

struct TJournalRun {
    std::string Id;       // sortable and unique, e.g. "20261213T191800.123456Z-4711-1"
    int64_t Started = 0;  // Unix seconds
    std::string Command;  // how the run was started, shown by a listing
    std::string UndoOf;   // the Id of the run this one undid, or empty
    std::vector<TJournalFile> Files;
    // The last line was cut short or damaged (the run was killed while writing it) and was left
    // out: the file it stood for may have been changed all the same.
    bool LastLineSkipped = false;
};

// A run as a listing shows it.
struct TJournalRunInfo {
    std::string Id;
    int64_t Started = 0;
    std::string Command;
    std::string UndoOf;
    std::size_t FileCount = 0;
    bool LastLineSkipped = false;
    // Empty when the run can be read; else why not (the fields above may then be empty).
    std::string Unreadable;
};

// How many runs the journal keeps.
inline constexpr std::size_t KeptRuns = 20;
// Bounds of what the reader takes in.
inline constexpr uint64_t MaxJournalFileSize = uint64_t{256} << 20;
inline constexpr std::size_t MaxJournalLineSize = std::size_t{64} << 20;

// The journal's folder, ending with "/": $XDG_STATE_HOME/infobatch/ when that is set and
// absolute, else $HOME/.local/state/infobatch/ (the environment as it is now). Empty, with
// `error` set, when there is no home folder to put it in.
std::string JournalFolder(std::string& error);

// Writes one run's journal. Add may be called from several threads at once.
class TJournalWriter {
public:
    TJournalWriter() = default;
    // Finishes a run that was begun and not finished.
    ~TJournalWriter();
    TJournalWriter(const TJournalWriter&) = delete;
    TJournalWriter& operator=(const TJournalWriter&) = delete;

    // Creates the run's file and removes the oldest runs beyond KeptRuns. Empty, or the text
    // of why there is no journal for this run (the run goes on without one).
    std::string Begin(const std::string& command, const std::string& undoOf = {});
    bool Active() const { return fd_.Get() >= 0; }
    // The run's id from Begin on, also after Finish.
    const std::string& Id() const { return id_; }
    // The run file's path while it is being written.
    const std::string& Path() const { return path_; }
    // Appends one file's line at once (no sync). Empty, or why the line was not written.
    std::string Add(const TJournalFile& file);
    // Makes the journal durable; a run that added no file leaves none. Empty, or why not.
    std::string Finish();

private:
    std::mutex mutex_;
    TFd fd_;
    std::string id_;
    std::string path_;
    std::string folder_;
    std::size_t added_ = 0;
    int writeError_ = 0;
};

// The runs in the journal, newest first. An unreadable folder gives an empty list and
// `error`; a folder that does not exist yet gives an empty list.
std::vector<TJournalRunInfo> ListRuns(std::string& error);

// The run `id` (as listed, or a prefix that only one listed run has), or the newest run for an
// empty id. None, with `error` set, when there is no such run or it cannot be read.
std::optional<TJournalRun> ReadRun(std::string_view id, std::string& error);

// When a run started, in local time as people read it: "2026-12-13 19:49:42".
std::string RunStartedText(int64_t seconds);

// The forms a run takes in its file, for the reader's tests: the header line and one file's
// line (each without the line end), and a run's text read back. ParseRunText sets `error` and
// gives none when the header is not usable.
std::string HeaderLine(const TJournalRun& run);
std::string FileLine(const TJournalFile& file);
std::optional<TJournalRun> ParseRunText(std::string_view text, std::string& error);

}  // namespace infobatch
