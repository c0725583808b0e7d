/*
 * Puts a journalled file back. UndoValues turns each journal entry into the value to restore:
 * through the entry table when the key is known and has an old value, through the Other map
 * otherwise. UndoFile either cuts an appended update off or rewrites the file with those values
 * against the stamp the run left. After a successful cut it records the undo in the options'
 * journal.
 */
#include "UPub_Undo.h"

#include <sys/stat.h>

#include <utility>

#include "UPub_CutUpdate.h"
#include "UPub_FileOperations.h"

namespace infobatch {

TInfoValues UndoValues(const TJournalFile& file) {
    TInfoValues values;
    for (const TJournalEntry& entry : file.Entries) {
        const TInfoEntry* known = nullptr;
        // When several table entries share a key, the last one wins; a key matching none goes to
        // Other.
        for (const TInfoEntry& candidate : InfoEntries())
            if (candidate.Key == entry.Key) known = &candidate;
        // A table entry with a value goes back through the table; any absent one is removed.
        if (known != nullptr && entry.Old)
            values.*known->Value = entry.Old;
        else
            values.Other[entry.Key] = entry.Old;
    }
    // The whole packet is replaced by the one the run recorded as replaced.
    values.XmpPacket = file.OldXmpPacket;
    return values;
}

TJobResult UndoFile(const TJournalFile& file, TJobOptions options) {
    try {
        // Each listed cut outcome returns, so an appended file does not go on to the rewrite
        // below.
        if (file.Appended) {
            const TCutResult cut = CutAppendedUpdate(file);
            switch (cut.Outcome) {
                case TCutOutcome::Restored: {
                    if (options.Journal) {
                        // Taken back again by setting the values the cut removed.
                        TJournalFile record;
                        record.Path = file.Path;
                        // The undo starts from the bytes the run wrote, so those are its Before;
                        // Written stays default when stat fails.
                        record.Before = file.Written;
                        struct stat now {};
                        if (::stat(file.Path.c_str(), &now) == 0)
                            record.Written = TFileStamp::Of(now);
                        for (const TJournalEntry& entry : file.Entries)
                            record.Entries.push_back({entry.Key, entry.New, entry.Old});
                        options.Journal->Add(record);
                    }
                    return TJobResult::Because(jsComplete, TReasonId::RestoredByCutting);
                }
                case TCutOutcome::ChangedSince:
                    return TJobResult::Because(jsFailed, TReasonId::ChangedSinceRun);
                case TCutOutcome::Missing:
                    return TJobResult::Because(jsOpenFailed, TReasonId::NoSuchFile);
                case TCutOutcome::Failed:
                    return TJobResult::Because(jsFailed, TReasonId::ReplaceFailed, cut.Detail);
            }
        }
        // Handed to RewriteFileInfo as the stamp the file is expected to still have.
        options.Expected = file.Written;
        const std::string folder = FolderOf(file.Path);
        // The name passed is whatever follows FolderOf's result in the path.
        return RewriteFileInfo(folder, file.Path.substr(folder.size()), UndoValues(file), options);
    } catch (...) {
        // Any exception becomes a result, which is how UndoFile never throws.
        return ResultOfCurrentException();
    }
}

std::string UndoCommand(const TJournalRun& run) {
    // e.g. a run with Id "r12" gives "undo r12".
    return "undo " + run.Id;
}

}  // namespace infobatch
