#pragma once

// Why a file ended as it did, in words for people in either language. A job, the page-count
// probe and the run say which reason applies and add a detail (the system's error text, an
// entry's name); the text is made when it is shown, so a row shown again after the language
// changed reads in the new language.

#include <cstdint>
#include <string>
#include <string_view>

namespace infobatch {

enum class TReasonId : int32_t {
    None = 0,  // no reason, or a free text that is shown as it is
    // The file was not read.
    NoFileName,
    NoSuchFile,
    NotRegularFile,
    PermissionDenied,
    ReadError,  // detail: the system's error text
    EmptyFile,
    NotPdf,
    NeedsPassword,
    Damaged,
    Unreadable,  // detail: the object that could not be read, and why
    NoPages,
    PathTooLong,
    SymbolicLinkLoop,
    FolderNotSearched,  // detail: the system's error text
    FolderNotEntered,
    // The file was read but not rewritten; it is left as it was.
    ReadOnly,
    ReadOnlyFileSystem,
    Encrypted,
    NotPermitted,
    Signed,
    CertifiedNoChanges,
    EntryNotSet,        // detail: the entry's Info key
    FolderFull,         // detail: the system's error text
    FolderNotWritable,  // detail: the system's error text
    FolderRefused,      // detail: the system's error text
    SaveFailed,         // detail: the system's error text or the limit hit, may be empty
    SavedEmpty,
    FlushFailed,  // detail: the system's error text
    ReadBackFailed,
    StreamNotKept,  // detail: the object's number
    SignedTableDamaged,
    PermissionsNotKept,  // detail: the system's error text
    TimesNotKept,        // detail: the system's error text
    ChangedByOther,
    TemporaryReplaced,
    ReplaceFailed,  // detail: the system's error text
    OutOfMemory,
    Unexpected,
    // Notes on a file that is complete.
    XmpNotUpdated,
    Repaired,
    SavedIncrementally,
    RewrittenInFull,
    // The run.
    NotProcessed,
    // The file was read but not rewritten: a replacement would lose what the system knows of
    // it.
    OwnerNotKept,       // detail: the owner's user name
    GroupNotKept,       // detail: the group's name
    AttributesNotKept,  // detail: the attribute and the system's error text
    // Written in place, the new version did not get over the file; it is kept beside it.
    CopyBackFailed,  // detail: the system's error text
    // Notes on what a run found in a folder before it wrote there.
    InPlaceFinished,     // detail: the file's name
    InPlaceKept,         // detail: the kept version's name
    InPlaceNotFinished,  // detail: the file's name and the system's error text
    // A scrub needs a full rewrite, which a signed file cannot take.
    SignedNotScrubbed,
    EntryNotRemoved,  // detail: the entry's Info key
    // Undo.
    ChangedSinceRun,    // the file no longer holds what the run wrote
    RestoredByCutting,  // note: the appended update was cut off
    InvalidField,       // detail: the value's problem
    XmpNotScrubbed,
};

// The text of `id` in `language`, with `detail` where it has one. For TReasonId::None the
// detail is the whole text.
std::string ReasonText(int32_t language, TReasonId id, std::string_view detail = {});

// The reason for a system error met while reading a file (ENOENT: NoSuchFile, ELOOP:
// SymbolicLinkLoop, ENAMETOOLONG: PathTooLong, ...).
TReasonId ReasonForReadError(int err);

}  // namespace infobatch
