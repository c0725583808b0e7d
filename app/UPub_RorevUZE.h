#pragma once

// The per-file job of a batch run (rewrite a file's information entries in place) and the
// page-count probe of the file list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UPub_FileOperations.h"
#include "UPub_GroupFlush.h"
#include "UPub_InfoEntries.h"
#include "UPub_Reasons.h"
#include "UPub_RunJournal.h"
#include "UPub_VirtualStringTree.h"

namespace pdf {
class ZUvuviZOR0725;
}

namespace infobatch {

// Status codes of a job (index into StatusTexts with the language).
enum TJobStatus : int32_t {
    jsOpenFailed = 0,
    jsReady = 1,
    jsProcessing = 2,
    jsComplete = 3,
    jsFailed = 4,
};

// What a job returns: 0, 3 or 4, and for 0 and 4 why. A 3 may carry a note (its XMP packet
// could not be updated, its structure was repaired).
struct TJobResult {
    TJobResult() = default;
    // A result whose reason is a free text (an exception's message, a test's fake).
    TJobResult(int32_t code, std::string reason) : Code(code), Reason(std::move(reason)) {}

    int32_t Code = jsOpenFailed;
    // The reason in English, as logs and tests read it; for a free text (an exception's
    // message) the text itself.
    std::string Reason;
    // The reason to show in the user's language (ReasonText), with its detail.
    TReasonId Why = TReasonId::None;
    std::string Detail;

    // What the run found in the file's folder before it wrote there (an in-place change an
    // earlier run left unfinished), told after the reason.
    std::vector<TFolderNote> Notes;

    static TJobResult Because(int32_t code, TReasonId why, std::string detail = {});
    // Adds a note to Notes and to Reason.
    void AddNote(TFolderNote note);
    // The reason in `language`, with the notes.
    std::string ReasonIn(int32_t language) const;

private:
    // How much of Reason is the free text, once notes follow it.
    std::size_t freeText_ = std::string::npos;
};

// The result for the exception being handled: whatever a job throws fails its one file. Call
// only inside a catch block.
TJobResult ResultOfCurrentException();

// How a job treats the file besides its entries.
struct TJobOptions {
    // The new file gets the source's access and modification times.
    bool KeepModifiedTime = false;
    // Opens protected files besides the empty password (the window's open password, the
    // CLI's -p); as typed, in UTF-8.
    std::string Password;
    // The change is appended to the file as an incremental update instead of a rewrite of the
    // whole file: faster on large files, but the earlier values stay readable inside it.
    // Signed files are always updated so (their signatures stay valid).
    bool Incremental = false;
    // The new version is copied over the file's own bytes once it is complete and flushed
    // beside it, instead of taking the file's place: the file keeps its inode, and with it its
    // owner, its hard links, its access control list and extended attributes. A run that dies
    // during the copy leaves the new version beside the file, and the next run in that folder
    // finishes the copy first. Without it, a file whose owner or group this process cannot
    // give to a new file is left as it was.
    bool InPlace = false;
    // The folders this run has readied (one per run, shared by its jobs): each is swept once.
    // Without it every job sweeps its folder.
    std::shared_ptr<TFolderSweeps> Sweeps;
    // The run's journal (shared by its jobs): each changed file is recorded there, with what it
    // held before, so the run can be undone.
    std::shared_ptr<TJournalWriter> Journal;
    // The run's flushes (shared by its jobs): each job's folder is watched before the job
    // writes there, so a flush of the whole file system reports its errors.
    std::shared_ptr<TGroupFlush> Flushes;
    // The file must still be exactly this one (an undo puts back only what a run wrote);
    // otherwise the job fails with ChangedSinceRun and leaves it.
    std::optional<TFileStamp> Expected;
};

// Places where tests break a job on purpose.
struct TJobSeams {
    // Replaces the save into the temporary file (the facade, a path that opens that file).
    std::function<int32_t(pdf::ZUvuviZOR0725&, const std::string&)> Save;
    // Runs once the document is loaded, before anything is written.
    std::function<void()> AfterLoad;
    // Fails the making of the temporary file with this errno, as a full or read-only folder
    // would.
    int TemporaryFileError = 0;
    // Uses a named temporary file even where the file system makes unnamed ones.
    bool NamedTemporaryFile = false;
    // The pace of an in-place copy over the file, and of a pending one that a sweep finishes.
    TCopyPace CopyPace;
    // Runs with the new version's path once it is complete and flushed, before an in-place
    // copy gives it its pending name.
    std::function<void(const std::string&)> BeforeCopyOver;
};

// Loads Folder + FileName, sets the given entries (and the same values in the document's XMP
// packet, when it has one), saves the document to a new file in the source's folder, flushes
// it, opens it again, and renames it over the source (keeping its owner, group, permission
// bits, extended attributes and access control list) when the source is still the file that
// was loaded; with options.InPlace it copies the new file over the source's bytes instead.
// Before anything, the folder is swept (SweepFolder) once per options.Sweeps. The source is
// never written before a complete new version is flushed beside it: a folder that takes no new
// file fails the job. The source is replaced only when everything
// before succeeded; it is never replaced when it is not writable, or when the document refuses
// its entries. A protected file opens with the empty password or options.Password, is changed
// when that password is the owner's or its permissions allow changes, and keeps its
// encryption, passwords and permissions. Paths are bytes and are never re-encoded. Never
// throws.
TJobResult RewriteFileInfo(const std::string& folder, const std::string& fileName,
                           const TInfoValues& values, const TJobOptions& options = {},
                           const TJobSeams& seams = {});

// RewriteFileInfo in its halves, so that a run can flush many new versions at once: Prepare
// does everything up to a complete, checked new version beside the file; once the caller has
// flushed NewVersion, Replace puts it in place; once the caller has flushed FolderToFlush,
// Finish gives the result. A job that ends early skips what follows (Finish says why); a new
// version that is never flushed never replaces the file. No operation throws.
class TFileJob {
public:
    TFileJob(std::string folder, std::string fileName, TInfoValues values, TJobOptions options,
             TJobSeams seams = {});
    ~TFileJob();
    TFileJob(const TFileJob&) = delete;
    TFileJob& operator=(const TFileJob&) = delete;

    // True when the new version waits for its flush.
    bool Prepare();
    // The new version waiting for its flush; -1 when none does.
    int NewVersion() const;
    // `flushError` is 0 once NewVersion is durable, else the errno of its flush.
    void Replace(int flushError);
    // The folder whose flush makes the replacement durable; empty when none is due.
    std::string FolderToFlush() const;
    TJobResult Finish();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// What --show, the list's tooltips and the preview tell of a file.
struct TFileInfo {
    // Why the file could not be read at all, or did not load (in English); empty when it
    // loaded.
    std::string Error;
    TReasonId Why = TReasonId::None;
    std::string Detail;
    // The table's entries, then the read-only ones, each with its Info key; UTF-8.
    std::vector<std::pair<std::string, std::string>> Entries;
    pdf::TXmpRead Xmp;  // fields in the order of InfoEntries()
    // Why a run would leave the file as it is although it opened (NotPermitted: its
    // permissions need the owner password; Encrypted: an encryption this program cannot
    // write; Signed, CertifiedNoChanges: its signatures; ReadOnly, ReadOnlyFileSystem and the
    // folder's refusals: what the run needs of the file system); None when it may be changed.
    TReasonId Refusal = TReasonId::None;
    std::string RefusalDetail;
    int32_t Pages = 0;
    uint64_t Size = 0;
    // The keys the Info dictionary holds, in its order.
    std::vector<std::string> Keys;
    bool Signed = false;

    // The value of the entry with Info key `key` (empty when there is none).
    const std::string& Entry(std::string_view key) const;
    // The Info dictionary holds `key` (perhaps with an empty value).
    bool Has(std::string_view key) const;
};

// Reads a file's entries, XMP values and page count; `password` (or the empty password) opens
// protected files.
TFileInfo ReadFileInfo(const std::string& path, const std::string& password);

// An entry that a change would give a new value.
struct TEntryChange {
    std::string Key;  // the Info key
    std::string Old;
    std::string New;
    bool Removed = false;  // the entry goes (New is empty)
};
// What `values` (trimmed as a run trims them) would change in a file that holds `info`.
std::vector<TEntryChange> PlannedChanges(const TFileInfo& info, TInfoValues values);

using TJobFunction = std::function<TJobResult(
    const std::string& folder, const std::string& fileName, const TInfoValues& values)>;

// The page count of a file, through a read-only memory map of it and a direct-access link
// opened with `password` or the empty password; 0 when the document does not open (no
// password opens it, damaged). Error is set when the file
// cannot be read at all (missing, a folder, no permission).
TProbeResult ProbePageCount(const std::string& path, const std::string& password);
// As ProbePageCount, without counting (Pages is 0): for a list that shows no page count and
// reads each file again when it runs, as the command line does.
TProbeResult ProbeReadable(const std::string& path, const std::string& password);

}  // namespace infobatch
