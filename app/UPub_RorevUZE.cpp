#include "UPub_RorevUZE.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "RorevUZE0725.h"
#include "RorevUZESignatures.h"
#include "RorevUZEUnicode.h"
#include "UPub_CutUpdate.h"
#include "UPub_Declare.h"
#include "UPub_WriteAccess.h"

namespace infobatch {

namespace {

// Why the source's folder took no new file.
TJobResult FolderRefusal(int err) {
    return TJobResult::Because(jsFailed, FolderRefusalReason(err), ErrorText(err));
}

// The name of a user or group, for a reason; its number when the system has no name for it.
std::string UserName(uid_t uid) {
    std::array<char, 4096> buffer{};
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::array<char, 4096> buffer{};
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->gr_name)
        return found->gr_name;
    return std::to_string(gid);
}

TJobResult OpenError(int err) {
    const TReasonId why = ReasonForReadError(err);
    return TJobResult::Because(jsOpenFailed, why,
                               why == TReasonId::ReadError ? ErrorText(err) : std::string());
}

// A file smaller than this is read into memory rather than mapped: the run's threads would
// each be interrupted whenever a map is given back.
constexpr off_t ReadWholeBelow = off_t{1} << 20;

// A source this large has its cached pages dropped once its new version is written.
constexpr off_t LargeSource = off_t{16} << 20;

// A PDF's header stands within its first kilobyte.
constexpr std::size_t HeaderWindow = 1024;

// Why bytes that start with `head` and hold `size` bytes in all did not load.
TReasonId LoadFailure(std::string_view head, uint64_t size, int32_t loaded, int32_t lastError) {
    if (size == 0) return TReasonId::EmptyFile;
    head = head.substr(0, HeaderWindow);
    if (head.find("%PDF-") == std::string_view::npos && head.find("PDF-") == std::string_view::npos)
        return TReasonId::NotPdf;
    if (lastError == pdf::ZUvuviZOR::ErrorBadPassword) return TReasonId::NeedsPassword;
    return loaded == 2 ? TReasonId::NoPages : TReasonId::Damaged;
}

// Why a loaded document refuses changes.
TJobResult Refusal(int32_t lastError) {
    return TJobResult::Because(jsFailed, lastError == pdf::ZUvuviZOR::ErrorNotPermitted
                                             ? TReasonId::NotPermitted
                                             : TReasonId::Encrypted);
}

// Why a loaded document would be left as it is; None when it may be changed. A rewrite moves
// the bytes each signature covers and so breaks it.
TReasonId ChangeRefusal(pdf::ZUvuviZOR0725& facade, const pdf::TSignatureState& signatures) {
    if (facade.CheckChangesPermitted() != 1) return Refusal(facade.LastError()).Why;
    if (signatures.CertifiedPermission == 1) return TReasonId::CertifiedNoChanges;
    // A signed file is changed by an incremental update, which keeps its signatures; one whose
    // table had to be rebuilt could only be rewritten, which would break them.
    return signatures.Signed && facade.DocumentRepaired() ? TReasonId::Signed : TReasonId::None;
}

// The bytes handed to SetInfoEntry for one value. The entry's stored form follows from the
// value alone (PDFDocEncoding where every character has a form there, else UTF-16BE), never
// from the locale.
std::string EntryBytes(const std::string& value) {
    // Text arrives as UTF-8; a value that happens to start with FE FF would be taken as
    // UTF-16, so it goes in explicitly as the text it decodes to.
    if (value.size() >= 2 && value[0] == '\xFE' && value[1] == '\xFF')
        return "\xFE\xFF" +
               pdf::ConvertUtf16(pdf::ConvertUtf8ToUtf16(value, pdf::TByteOrderMark::Keep),
                                 pdf::TTextForm::Utf16BE, pdf::TByteOrderMark::Keep);
    return value;
}

// The first of `streams` that `saved` does not give back as a stream with the same data; 0
// when every one is there. Each is read on its own, so the check costs what the save wrote.
int32_t FirstStreamNotKept(pdf::TPDFDocument& saved,
                           const std::vector<pdf::TPDFDocument::TWrittenStream>& streams) {
    for (const auto& expected : streams) {
        pdf::TPDFIndObj* entry = saved.FindObject(expected.Number);
        auto* stream = entry != nullptr ? pdf::As<pdf::TPDFStream>(entry->ObjectValue()) : nullptr;
        if (stream == nullptr || stream->RawData.size() != expected.DataSize ||
            std::hash<std::string_view>()(stream->RawData) != expected.DataHash)
            return expected.Number;
    }
    return 0;
}

// One file's job, in its steps: load, change, save, verify, replace. A step that ends the job
// gives its result; the source is replaced only by the last one.
class TRewriteJob {
public:
    TRewriteJob(const TInfoValues& values, const TJobOptions& options, const TJobSeams& seams)
        : values_(values), options_(options), seams_(seams) {}

    std::optional<TJobResult> Load(const std::string& folder, const std::string& fileName);
    std::optional<TJobResult> Change();
    std::optional<TJobResult> Save();
    // Reads the new version back; its flush is the caller's.
    std::optional<TJobResult> Verify();
    // Puts the flushed new version in place: by a rename, which leaves the folder's flush and
    // the result (Renamed) to the caller, or by a copy, which ends the job.
    std::optional<TJobResult> Replace();
    // The result of a file whose new version took its place by a rename.
    TJobResult Renamed() { return Completed(temp_.Fd()); }
    // The new version, once saved.
    int NewVersion() const { return temp_.Fd(); }
    // The folder the file is replaced in.
    const std::string& TargetFolder() const { return targetFolder_; }
    // What the sweep of the folder found, for the result.
    const std::vector<TFolderNote>& Notes() const { return notes_; }

private:
    std::optional<TJobResult> ReplaceByRename();
    TJobResult CopyInPlace();
    // The result of a file that was changed, recorded in the run's journal; `written` is a
    // descriptor of the file as it now stands.
    TJobResult Completed(int written);
    // What the run's journal keeps of this file.
    TJournalFile Record(int written) const;

    const TInfoValues& values_;
    const TJobOptions& options_;
    const TJobSeams& seams_;
    std::string target_;
    std::string targetFolder_;
    TFd sourceFd_;
    struct stat st_ {};
    TFileIdentity loadedIdentity_;
    // The source's map, held by the document too: a file that shrinks under it fails the job.
    std::shared_ptr<const pdf::TPDFSource> source_;
    std::unique_ptr<pdf::ZUvuviZOR0725> facade_;
    TReplacementFile temp_;
    std::optional<TFdStream> out_;
    // The source copied into the new file by the kernel while the document loads; the save
    // patches the copy.
    std::unique_ptr<pdf::TPDFSourceCopy> copy_;
    // The save's encryption, which the saved file must keep.
    int32_t encryption_ = 0;
    bool xmpNotUpdated_ = false;
    bool repaired_ = false;
    // Changed only by an incremental update, which leaves every signed byte as it was.
    bool signed_ = false;
    // An update was asked for, and the file was rewritten in full instead.
    bool rewrittenInFull_ = false;
    // The new version is the old file with an update appended.
    bool appended_ = false;
    // The object streams the loaded document decoded, for the check.
    std::shared_ptr<const pdf::TPDFDocument::TDecodedObjectStreams> decodedStreams_;
    // Streams the save wrote from their values, which the new file must give back.
    std::vector<pdf::TPDFDocument::TWrittenStream> writtenStreams_;
    std::vector<TFolderNote> notes_;
    // The file's Info entries and XMP packet before the change.
    std::map<std::string, std::string, std::less<>> entriesBefore_;
    std::optional<std::string> xmpBefore_;
};

std::optional<TJobResult> TRewriteJob::Load(const std::string& folder,
                                            const std::string& fileName) {
    if (fileName.empty()) return TJobResult::Because(jsOpenFailed, TReasonId::NoFileName);
    const std::string path = folder + fileName;

    // A link is followed, so the file it points to is rewritten and the link stays a link.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return OpenError(errno);
    target_ = resolved.get();
    targetFolder_ = FolderOf(target_);
    // Before the file is even read: an in-place change that a run left unfinished here may
    // be this very file's.
    notes_ = options_.Sweeps ? options_.Sweeps->Visit(targetFolder_, seams_.CopyPace)
                             : SweepFolder(targetFolder_, seams_.CopyPace);

    // Loaded through the descriptor it was checked on, so what is rewritten is what was read.
    sourceFd_.Reset(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (sourceFd_.Get() < 0) return OpenError(errno);
    if (::fstat(sourceFd_.Get(), &st_) != 0) return OpenError(errno);
    if (!S_ISREG(st_.st_mode)) return TJobResult::Because(jsOpenFailed, TReasonId::NotRegularFile);
    loadedIdentity_ = TFileIdentity::Of(st_);
    if (options_.Expected && TFileStamp::Of(st_) != *options_.Expected)
        return TJobResult::Because(jsFailed, TReasonId::ChangedSinceRun);

    // Mapped, not copied: the load reads only what it parses. A small file is read whole.
    int err = 0;
    source_ = st_.st_size < ReadWholeBelow ? pdf::TPDFSource::ReadFile(sourceFd_.Get(), err)
                                           : pdf::TPDFSource::MapFile(sourceFd_.Get(), err);
    if (!source_) return OpenError(err);
    // A folder that takes no new file now is asked again, and says so, when the save needs it.
    const TWriteRefusal notWritable = SourceWriteRefusal(target_, st_);
    const bool writable = notWritable.Why == TReasonId::None;
    if (writable && options_.Flushes) options_.Flushes->Watch(targetFolder_);
    if (writable && !seams_.Save && seams_.TemporaryFileError == 0 &&
        temp_.Create(targetFolder_, !seams_.NamedTemporaryFile) == 0) {
        out_.emplace(temp_.Fd());
        copy_ = std::make_unique<pdf::TPDFSourceCopy>(pdf::TPDFSourceText(source_), *out_);
    }
    // Setting and saving the entries needs no more than the information entries; the pages
    // are never read, so nothing on them can change.
    facade_ = std::make_unique<pdf::ZUvuviZOR0725>(pdf::ZUvuviZOR::TLoadOnly{});
    facade_->SetOpenPassword(options_.Password);
    const int32_t loaded =
        facade_->LoadDocumentSource(pdf::TPDFSourceText(source_), pdf::TLoadDepth::InfoOnly);
    if (source_->Damaged()) return TJobResult::Because(jsFailed, TReasonId::ChangedByOther);
    if (loaded != 1 && !facade_->LastLoadRefusal().empty())
        return TJobResult::Because(jsOpenFailed, TReasonId::Unreadable, facade_->LastLoadRefusal());
    if (loaded != 1)
        return TJobResult::Because(
            jsOpenFailed, LoadFailure(source_->Bytes(), static_cast<uint64_t>(st_.st_size), loaded,
                                      facade_->LastError()));
    const pdf::TSignatureState signatures = pdf::InspectSignatures(*facade_->CurrentDocument());
    if (const TReasonId why = ChangeRefusal(*facade_, signatures); why != TReasonId::None)
        return TJobResult::Because(jsFailed, why);
    if (values_.Scrub && signatures.Signed)
        return TJobResult::Because(jsFailed, TReasonId::SignedNotScrubbed);
    if (!writable) return TJobResult::Because(jsFailed, notWritable.Why, notWritable.Detail);
    if (seams_.AfterLoad) seams_.AfterLoad();
    signed_ = signatures.Signed;
    return std::nullopt;
}

std::optional<TJobResult> TRewriteJob::Change() {
    // What the file held, for the run's record: every entry the change may touch.
    for (const std::string& key : facade_->InfoEntryNames())
        entriesBefore_.emplace(key, facade_->GetInfoEntryNamed(key));
    xmpBefore_ = pdf::ReadDocumentXmpPacket(*facade_->CurrentDocument());

    const auto refused = [&](TReasonId why, std::string_view key) -> std::optional<TJobResult> {
        const int32_t error = facade_->LastError();
        if (error == pdf::ZUvuviZOR::ErrorEncrypted || error == pdf::ZUvuviZOR::ErrorNotPermitted)
            return Refusal(error);
        return TJobResult::Because(jsFailed, why, std::string(key));
    };
    std::set<std::string, std::less<>> written;
    for (const TInfoEntry& entry : InfoEntries()) {
        const auto& value = values_.*entry.Value;
        if (!value) continue;
        if (facade_->SetInfoEntry(entry.FacadeKey, EntryBytes(*value)) != 1)
            return refused(TReasonId::EntryNotSet, entry.Key);
        written.emplace(entry.Key);
    }
    for (const auto& [key, value] : values_.Other) {
        if (value) {
            if (facade_->SetInfoEntryNamed(key, *value) != 1)
                return refused(TReasonId::EntryNotSet, key);
            written.insert(key);
        } else if (facade_->RemoveInfoEntry(key) != 1) {
            return refused(TReasonId::EntryNotRemoved, key);
        }
    }
    if (values_.Scrub) {
        for (const auto& [key, value] : entriesBefore_) {
            // The save dates the new version itself.
            if (written.count(key) > 0 || key == "ModDate") continue;
            if (facade_->RemoveInfoEntry(key) != 1) return refused(TReasonId::EntryNotRemoved, key);
        }
    }
    // The XMP packet follows the same values in the same save, dated with its ModDate.
    facade_->SetXmpValues(XmpValuesOf(values_));
    return std::nullopt;
}

std::optional<TJobResult> TRewriteJob::Save() {
    // The new file lives in the source's folder, so replacing the source is one rename. A
    // folder that takes no new file fails the job: writing over the source in place could be
    // cut off halfway by a full disk or a crash and leave neither version.
    if (!out_) {
        const int made = seams_.TemporaryFileError != 0
                             ? seams_.TemporaryFileError
                             : temp_.Create(targetFolder_, !seams_.NamedTemporaryFile);
        if (made != 0) return FolderRefusal(made);
        out_.emplace(temp_.Fd());
    }
    TFdStream& out = *out_;
    pdf::TPDFDocument& document = *facade_->CurrentDocument();
    encryption_ = document.EncryptionState();
    // The check reads the same way through the file; containers the save copies as they were
    // need not be decoded again there. Taken before the save rebuilds any.
    decodedStreams_ = std::make_shared<const pdf::TPDFDocument::TDecodedObjectStreams>(
        document.DecodedObjectStreams());
    // An update must link to the signed revision; a table rebuilt by scanning leaves none to
    // link to, and a rewrite would break the signatures.
    if (signed_ && !document.CanAppendUpdate())
        return TJobResult::Because(jsFailed, TReasonId::SignedTableDamaged);
    pdf::TSaveOptions save;
    // A scrub is a full rewrite whatever was asked: an update keeps the earlier values.
    save.Form = (signed_ || options_.Incremental) && !values_.Scrub ? pdf::TSaveForm::Incremental
                                                                    : pdf::TSaveForm::Rewrite;
    save.Copy = copy_.get();
    const int32_t saved =
        seams_.Save ? seams_.Save(*facade_, temp_.Path()) : facade_->SaveDocumentStream(out, save);
    copy_.reset();
    rewrittenInFull_ = save.Form == pdf::TSaveForm::Incremental &&
                       document.SavedForm != pdf::TSaveForm::Incremental;
    appended_ = document.SavedForm == pdf::TSaveForm::Incremental;
    writtenStreams_ = std::move(document.WrittenStreams);
    xmpNotUpdated_ = facade_->LastXmpResult() == pdf::TXmpResult::Unparsable;
    repaired_ = facade_->DocumentRepaired();
    const std::string refusal = facade_->LastSaveRefusal();
    facade_.reset();
    // What the save copied may be zeros where the file lost its end: the file is not ours.
    // A copy by the kernel comes out short instead.
    struct stat now {};
    const bool shrank = source_->Damaged() || (saved != 1 && ::fstat(sourceFd_.Get(), &now) == 0 &&
                                               now.st_size != st_.st_size);
    source_.reset();
    if (shrank) return TJobResult::Because(jsFailed, TReasonId::ChangedByOther);
    // A scrub that left the old packet would only look done.
    if (values_.Scrub && xmpNotUpdated_)
        return TJobResult::Because(jsFailed, TReasonId::XmpNotScrubbed);
    if (saved != 1)
        return TJobResult::Because(jsFailed, TReasonId::SaveFailed,
                                   out.Error() != 0 ? ErrorText(out.Error()) : refusal);
    return std::nullopt;
}

std::optional<TJobResult> TRewriteJob::Verify() {
    struct stat tempSt {};
    if (::fstat(temp_.Fd(), &tempSt) != 0 || tempSt.st_size <= 0)
        return TJobResult::Because(jsFailed, TReasonId::SavedEmpty);
    // A damaged source can make a save that no longer opens; the source is kept then. The
    // check reads the new file as --show does: its table, trailer and the way to page 1. A
    // protected file must still open with the password that opened it, and still be protected.
    const int fd = temp_.Fd();
    bool readBack = false;
    int32_t lostStream = 0;
    {
        int err = 0;
        auto written = tempSt.st_size < ReadWholeBelow ? pdf::TPDFSource::ReadFile(fd, err)
                                                       : pdf::TPDFSource::MapFile(fd, err);
        pdf::ZUvuviZOR0725 check(pdf::ZUvuviZOR::TLoadOnly{});
        check.SetOpenPassword(options_.Password);
        check.SetKnownObjectStreams(std::move(decodedStreams_));
        readBack = written &&
                   check.LoadDocumentSource(pdf::TPDFSourceText(written),
                                            pdf::TLoadDepth::InfoOnly) == 1 &&
                   check.CurrentDocument()->EncryptionState() == encryption_;
        if (readBack) lostStream = FirstStreamNotKept(*check.CurrentDocument(), writtenStreams_);
        readBack = readBack && !written->Damaged();
    }
    // A large source's cached pages go before it is replaced: once replaced, the file is
    // freed by the last close, which would otherwise drop them all at the end of the run.
    if (st_.st_size >= LargeSource)
        (void)::posix_fadvise(sourceFd_.Get(), 0, 0, POSIX_FADV_DONTNEED);
    if (!readBack) return TJobResult::Because(jsFailed, TReasonId::ReadBackFailed);
    if (lostStream != 0)
        return TJobResult::Because(jsFailed, TReasonId::StreamNotKept, std::to_string(lostStream));
    return std::nullopt;
}

std::optional<TJobResult> TRewriteJob::Replace() {
    if (options_.InPlace) return CopyInPlace();
    return ReplaceByRename();
}

std::optional<TJobResult> TRewriteJob::ReplaceByRename() {
    // The new file is ours: it gets the source's owner and group, or the source stays. Owner
    // first: changing it clears set-id bits and file capabilities, which come back below.
    struct stat mine {};
    if (::fstat(temp_.Fd(), &mine) != 0)
        return TJobResult::Because(jsFailed, TReasonId::ReplaceFailed, ErrorText(errno));
    if ((mine.st_uid != st_.st_uid || mine.st_gid != st_.st_gid) &&
        ::fchown(temp_.Fd(), st_.st_uid, st_.st_gid) != 0) {
        if (mine.st_uid != st_.st_uid)
            return TJobResult::Because(jsFailed, TReasonId::OwnerNotKept, UserName(st_.st_uid));
        return TJobResult::Because(jsFailed, TReasonId::GroupNotKept, GroupName(st_.st_gid));
    }
    // Before the mode: an ACL sets the mode's group bits, which the mode then puts back.
    std::string attribute;
    if (const int err = CopyExtendedAttributes(sourceFd_.Get(), temp_.Fd(), &attribute); err != 0)
        return TJobResult::Because(
            jsFailed, TReasonId::AttributesNotKept,
            attribute.empty() ? ErrorText(err) : attribute + ": " + ErrorText(err));
    if (::fchmod(temp_.Fd(), st_.st_mode & 07777) != 0)
        return TJobResult::Because(jsFailed, TReasonId::PermissionsNotKept, ErrorText(errno));
    if (options_.KeepModifiedTime) {
        const timespec times[2] = {st_.st_atim, st_.st_mtim};
        if (::futimens(temp_.Fd(), times) != 0)
            return TJobResult::Because(jsFailed, TReasonId::TimesNotKept, ErrorText(errno));
    }

    // Runs of ours that replace the same file take turns here, so the second one sees the
    // first one's file rather than replacing it unseen.
    (void)::flock(sourceFd_.Get(), LOCK_EX);
    struct stat now {};
    if (::stat(target_.c_str(), &now) != 0 || TFileIdentity::Of(now) != loadedIdentity_)
        return TJobResult::Because(jsFailed, TReasonId::ChangedByOther);
    if (const int err = temp_.Replace(target_); err != 0) {
        if (err == TReplacementFile::ReplacedByOther)
            return TJobResult::Because(jsFailed, TReasonId::TemporaryReplaced);
        return TJobResult::Because(jsFailed, TReasonId::ReplaceFailed, ErrorText(err));
    }
    return std::nullopt;
}

TJobResult TRewriteJob::CopyInPlace() {
    // The pending version carries the times the file is to have, so a run that finishes the
    // copy for this one gives them too.
    const timespec times[2] = {st_.st_atim, st_.st_mtim};
    if (options_.KeepModifiedTime && ::futimens(temp_.Fd(), times) != 0)
        return TJobResult::Because(jsFailed, TReasonId::TimesNotKept, ErrorText(errno));
    if (seams_.BeforeCopyOver) seams_.BeforeCopyOver(temp_.Path());
    struct stat mine {};
    if (::fstat(temp_.Fd(), &mine) != 0)
        return TJobResult::Because(jsFailed, TReasonId::ReplaceFailed, ErrorText(errno));

    (void)::flock(sourceFd_.Get(), LOCK_EX);
    struct stat now {};
    if (::stat(target_.c_str(), &now) != 0 || TFileIdentity::Of(now) != loadedIdentity_)
        return TJobResult::Because(jsFailed, TReasonId::ChangedByOther);
    TFd out(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (out.Get() < 0)
        return TJobResult::Because(jsFailed, TReasonId::ReplaceFailed, ErrorText(errno));
    if (::fstat(out.Get(), &now) != 0 || TFileIdentity::Of(now) != loadedIdentity_)
        return TJobResult::Because(jsFailed, TReasonId::ChangedByOther);
    // Room first, while the file is still whole.
    if (const int err = ReserveRoom(out.Get(), mine.st_size); err != 0) return FolderRefusal(err);
    const std::string entry = target_.substr(targetFolder_.size());
    if (const int err = temp_.NameAsPending(st_.st_dev, st_.st_ino, entry); err != 0) {
        if (err == TReplacementFile::ReplacedByOther)
            return TJobResult::Because(jsFailed, TReasonId::TemporaryReplaced);
        return FolderRefusal(err);
    }
    // From here the file may be partly written: on any failure the complete version stays for
    // the next run.
    int copied = 0;
    try {
        copied = CopyOver(temp_.Fd(), out.Get(), mine.st_size, seams_.CopyPace);
    } catch (...) {
        temp_.Keep();
        throw;
    }
    if (copied != 0) {
        temp_.Keep();
        return TJobResult::Because(jsFailed, TReasonId::CopyBackFailed, ErrorText(copied));
    }
    // Another user's file takes no times from us; it has its new version all the same.
    const int timesError =
        options_.KeepModifiedTime && ::futimens(out.Get(), times) != 0 ? errno : 0;
    temp_.Remove();
    TJobResult result = Completed(out.Get());
    if (timesError != 0)
        return TJobResult::Because(jsComplete, TReasonId::TimesNotKept, ErrorText(timesError));
    return result;
}

TJournalFile TRewriteJob::Record(int written) const {
    TJournalFile record;
    record.Path = target_;
    record.Before = TFileStamp::Of(st_);
    struct stat now {};
    if (::fstat(written, &now) == 0) record.Written = TFileStamp::Of(now);
    // The entries as written follow from what was there and what the job set.
    for (const auto& [key, old] : entriesBefore_)
        if (key != "ModDate") record.Entries.push_back({key, old, old});
    const auto set = [&](const std::string& key, const std::optional<std::string>& value) {
        auto found = std::find_if(record.Entries.begin(), record.Entries.end(),
                                  [&](const TJournalEntry& entry) { return entry.Key == key; });
        if (found == record.Entries.end())
            found = record.Entries.insert(record.Entries.end(), {key, std::nullopt, std::nullopt});
        found->New = value;
    };
    std::set<std::string, std::less<>> given;
    for (const TInfoEntry& entry : InfoEntries())
        if (const auto& value = values_.*entry.Value) {
            set(std::string(entry.Key), *value);
            given.emplace(entry.Key);
        }
    for (const auto& [key, value] : values_.Other) {
        set(key, value);
        given.insert(key);
    }
    if (values_.Scrub)
        for (TJournalEntry& entry : record.Entries)
            if (given.count(entry.Key) == 0) entry.New = std::nullopt;
    // Only what changed is worth taking back.
    std::erase_if(record.Entries,
                  [](const TJournalEntry& entry) { return entry.Old == entry.New; });
    record.OldXmpPacket = xmpBefore_;
    record.Appended = appended_;
    if (appended_) {
        record.UpdateOffset = static_cast<uint64_t>(st_.st_size);
        // A record without the hash could never be cut; the undo then refuses it as changed.
        (void)Sha256FromOffset(written, record.UpdateOffset, record.UpdateSha256);
    }
    return record;
}

TJobResult TRewriteJob::Completed(int written) {
    if (options_.Journal) options_.Journal->Add(Record(written));
    if (signed_) return TJobResult::Because(jsComplete, TReasonId::SavedIncrementally);
    if (rewrittenInFull_) return TJobResult::Because(jsComplete, TReasonId::RewrittenInFull);
    // Readers that show XMP before the Info entries keep showing the old values: worth a note
    // on a file that is otherwise complete.
    if (xmpNotUpdated_) return TJobResult::Because(jsComplete, TReasonId::XmpNotUpdated);
    // Worth knowing: parts the damage had cut off may be missing from the rewritten file.
    if (repaired_) return TJobResult::Because(jsComplete, TReasonId::Repaired);
    return {jsComplete, {}};
}

}  // namespace

TJobResult TJobResult::Because(int32_t code, TReasonId why, std::string detail) {
    TJobResult result;
    result.Code = code;
    result.Reason = ReasonText(LanguageEnglish, why, detail);
    result.Why = why;
    result.Detail = std::move(detail);
    return result;
}

void TJobResult::AddNote(TFolderNote note) {
    if (freeText_ == std::string::npos) freeText_ = Reason.size();
    if (!Reason.empty()) Reason += "; ";
    Reason += ReasonText(LanguageEnglish, note.Why, note.Detail);
    Notes.push_back(std::move(note));
}

std::string TJobResult::ReasonIn(int32_t language) const {
    std::string text =
        Why == TReasonId::None ? Reason.substr(0, freeText_) : ReasonText(language, Why, Detail);
    for (const TFolderNote& note : Notes) {
        if (!text.empty()) text += LanguageSlot(language) == 0 ? "；" : "; ";
        text += ReasonText(language, note.Why, note.Detail);
    }
    return text;
}
struct TFileJob::TState {
    TState(std::string folder, std::string fileName, TInfoValues values, TJobOptions options,
           TJobSeams seams)
        : Folder(std::move(folder)),
          FileName(std::move(fileName)),
          Values(std::move(values)),
          Options(std::move(options)),
          Seams(std::move(seams)),
          Job(Values, Options, Seams) {}

    std::string Folder;
    std::string FileName;
    TInfoValues Values;
    TJobOptions Options;
    TJobSeams Seams;
    TRewriteJob Job;  // holds the three above
    std::optional<TJobResult> Ended;
    bool Waiting = false;  // the new version waits for its flush
    bool Renamed = false;  // it took the file's place; the folder's flush is due
};

TFileJob::TFileJob(std::string folder, std::string fileName, TInfoValues values,
                   TJobOptions options, TJobSeams seams)
    : state_(std::make_unique<TState>(std::move(folder), std::move(fileName), std::move(values),
                                      std::move(options), std::move(seams))) {}

TFileJob::~TFileJob() = default;

bool TFileJob::Prepare() {
    TState& s = *state_;
    if (s.Ended || s.Waiting || s.Renamed) return s.Waiting;
    try {
        if (auto ended = s.Job.Load(s.Folder, s.FileName))
            s.Ended = std::move(ended);
        else if (auto changed = s.Job.Change())
            s.Ended = std::move(changed);
        else if (auto saved = s.Job.Save())
            s.Ended = std::move(saved);
        else if (auto verified = s.Job.Verify())
            s.Ended = std::move(verified);
        else
            s.Waiting = true;
    } catch (...) {
        s.Ended = ResultOfCurrentException();
    }
    return s.Waiting;
}

int TFileJob::NewVersion() const {
    return state_->Waiting ? state_->Job.NewVersion() : -1;
}

void TFileJob::Replace(int flushError) {
    TState& s = *state_;
    if (!s.Waiting) return;
    s.Waiting = false;
    if (flushError != 0) {
        s.Ended = TJobResult::Because(jsFailed, TReasonId::FlushFailed, ErrorText(flushError));
        return;
    }
    try {
        s.Ended = s.Job.Replace();
        s.Renamed = !s.Ended;
    } catch (...) {
        s.Ended = ResultOfCurrentException();
    }
}

std::string TFileJob::FolderToFlush() const {
    return state_->Renamed && !state_->Ended ? state_->Job.TargetFolder() : std::string();
}

TJobResult TFileJob::Finish() {
    TState& s = *state_;
    if (s.Waiting) Replace(ECANCELED);
    if (!s.Ended) {
        try {
            s.Ended =
                s.Renamed ? s.Job.Renamed() : TJobResult::Because(jsFailed, TReasonId::Unexpected);
        } catch (...) {
            s.Ended = ResultOfCurrentException();
        }
    }
    TJobResult result = *s.Ended;
    for (const TFolderNote& note : s.Job.Notes())
        result.AddNote(note);
    return result;
}

TJobResult RewriteFileInfo(const std::string& folder, const std::string& fileName,
                           const TInfoValues& values, const TJobOptions& options,
                           const TJobSeams& seams) {
    try {
        TFileJob job(folder, fileName, values, options, seams);
        if (job.Prepare()) {
            const int fd = job.NewVersion();
            int err = 0;
            while (::fsync(fd) != 0 && (err = errno) == EINTR)
                err = 0;
            job.Replace(err);
            if (const std::string folderToFlush = job.FolderToFlush(); !folderToFlush.empty())
                SyncFolder(folderToFlush);
        }
        return job.Finish();
    } catch (...) {
        return ResultOfCurrentException();
    }
}

TJobResult ResultOfCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return TJobResult::Because(jsFailed, TReasonId::OutOfMemory);
    } catch (const std::exception& e) {
        return {jsFailed, e.what()};
    } catch (...) {
        return TJobResult::Because(jsFailed, TReasonId::Unexpected);
    }
}

namespace {

// Why a file cannot be read, for the list.
TProbeResult ProbeFailure(int err) {
    const TReasonId why =
        err == EISDIR || err == EINVAL ? TReasonId::NotRegularFile : ReasonForReadError(err);
    const std::string detail = why == TReasonId::ReadError ? ErrorText(err) : std::string();
    return {0, ReasonText(LanguageEnglish, why, detail), why, detail};
}

// The file mapped; else `failure` says why it cannot be read.
std::shared_ptr<const pdf::TPDFSource> MapForProbe(const std::string& path, TProbeResult& failure) {
    int err = 0;
    std::shared_ptr<const pdf::TPDFSource> source;
    if (TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)); fd.Get() < 0) {
        err = errno;
    } else {
        source = pdf::TPDFSource::MapFile(fd.Get(), err);
    }
    if (!source) failure = ProbeFailure(err);
    return source;
}

}  // namespace

TProbeResult ProbeReadable(const std::string& path, const std::string&) {
    // Opening it is what the job does first; the job reads it then.
    TProbeResult result;
    int err = 0;
    struct stat st {};
    if (TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)); fd.Get() < 0)
        err = errno;
    else if (::fstat(fd.Get(), &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err != 0) result = ProbeFailure(err);
    return result;
}

TProbeResult ProbePageCount(const std::string& path, const std::string& password) {
    TProbeResult failure;
    const auto source = MapForProbe(path, failure);
    if (!source) return failure;
    try {
        auto facade = std::make_unique<pdf::ZUvuviZOR0725>();
        auto* link = facade->OpenDirectFromStream(source->Bytes(), password);
        const int32_t pages = facade->DirectPageCount(link);
        // A count read partly from zeros in place of a lost end says nothing.
        return {source->Damaged() ? 0 : pages, {}};
    } catch (...) {
        return {0, {}};
    }
}

const std::string& TFileInfo::Entry(std::string_view key) const {
    static const std::string none;
    for (const auto& [name, value] : Entries)
        if (name == key) return value;
    return none;
}

namespace {

// The page tree root's Count through a table the document read as it stands; none when the
// way there is missing or odd.
std::optional<int32_t> PlainPageCount(pdf::TPDFDocument& document) {
    if (document.Repaired || document.Trailer == nullptr) return std::nullopt;
    auto* root = pdf::As<pdf::TPDFDictionary>(document.Trailer->GetValue("Root", true));
    if (root == nullptr || pdf::As<pdf::TPDFIndRef>(root->GetValue("Pages", false)) == nullptr)
        return std::nullopt;
    auto* pages = pdf::As<pdf::TPDFDictionary>(root->GetValue("Pages", true));
    auto* count =
        pages != nullptr ? pdf::As<pdf::TPDFNumeric>(pages->GetValue("Count", true)) : nullptr;
    if (count == nullptr) return std::nullopt;
    return static_cast<int32_t>(
        std::clamp<int64_t>(count->AsInteger(), 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TFileInfo ReadFileInfo(const std::string& path, const std::string& password) {
    TFileInfo info;
    const auto fail = [&](TReasonId why, std::string detail) {
        info.Error = ReasonText(LanguageEnglish, why, detail);
        info.Why = why;
        info.Detail = std::move(detail);
        return info;
    };
    const auto readError = [&](int err) {
        const TReasonId why = ReasonForReadError(err);
        return fail(why, why == TReasonId::ReadError ? ErrorText(err) : std::string());
    };
    try {
        TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat st {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) return readError(errno);
        if (!S_ISREG(st.st_mode)) return fail(TReasonId::NotRegularFile, {});
        info.Size = static_cast<uint64_t>(st.st_size);
        // Mapped and read lazily: the table, the trailer, the Info dictionary, the XMP packet
        // and the page count, nothing else.
        int err = 0;
        const auto source = pdf::TPDFSource::MapFile(fd.Get(), err);
        if (!source) return readError(err);
        auto facade = std::make_unique<pdf::ZUvuviZOR0725>(pdf::ZUvuviZOR::TLoadOnly{});
        facade->SetOpenPassword(password);
        const int32_t loaded =
            facade->LoadDocumentSource(pdf::TPDFSourceText(source), pdf::TLoadDepth::InfoOnly);
        // The table just read gives the count; where the way to it is not plain, the direct
        // reader answers as the file list does.
        std::optional<int32_t> pages;
        if (loaded == 1) pages = PlainPageCount(*facade->CurrentDocument());
        if (!pages) {
            try {
                pdf::ZUvuviZOR0725 counter;
                pages = counter.DirectPageCount(
                    counter.OpenDirectFromStream(source->Bytes(), password));
            } catch (...) {
                pages = 0;
            }
        }
        info.Pages = *pages;
        if (loaded != 1 && !facade->LastLoadRefusal().empty())
            return fail(TReasonId::Unreadable, facade->LastLoadRefusal());
        if (loaded != 1)
            return fail(LoadFailure(source->Bytes(), info.Size, loaded, facade->LastError()), {});
        for (const TInfoEntry& entry : InfoEntries())
            info.Entries.emplace_back(entry.Key, facade->GetInfoEntry(entry.FacadeKey));
        for (const TReadOnlyEntry& entry : ReadOnlyEntries)
            info.Entries.emplace_back(entry.Key, facade->GetInfoEntry(entry.FacadeKey));
        info.Keys = facade->InfoEntryNames();
        // Custom entries after the known ones, in the dictionary's order.
        for (const std::string& key : info.Keys) {
            const bool known = std::any_of(info.Entries.begin(), info.Entries.end(),
                                           [&](const auto& entry) { return entry.first == key; });
            if (!known && key != "Trapped")
                info.Entries.emplace_back(key, facade->GetInfoEntryNamed(key));
        }
        info.Xmp = pdf::ReadDocumentXmp(*facade->CurrentDocument(), XmpFieldsToRead());
        const pdf::TSignatureState signatures = pdf::InspectSignatures(*facade->CurrentDocument());
        info.Signed = signatures.Signed;
        info.Refusal = ChangeRefusal(*facade, signatures);
        // Then what the run needs of the file system, in the job's words.
        if (info.Refusal == TReasonId::None) {
            TWriteRefusal notWritable = WriteRefusal(path, st);
            info.Refusal = notWritable.Why;
            info.RefusalDetail = std::move(notWritable.Detail);
        }
        if (source->Damaged())
            return fail(TReasonId::ReadError, "the file shrank while it was read");
    } catch (const std::bad_alloc&) {
        return fail(TReasonId::OutOfMemory, {});
    } catch (const std::exception& e) {
        return fail(TReasonId::None, e.what());
    }
    return info;
}

std::vector<TEntryChange> PlannedChanges(const TFileInfo& info, TInfoValues values) {
    TrimAll(values);
    std::vector<TEntryChange> changes;
    std::set<std::string, std::less<>> written;
    // A table entry that is absent reads as empty, as readers show it; another key's absence
    // is its own state.
    const auto change = [&](std::string_view key, const std::optional<std::string>& value,
                            bool emptyIsAbsent) {
        const std::string& old = info.Entry(key);
        const bool present = info.Has(key);
        if (value) {
            written.emplace(key);
            if ((!present && !emptyIsAbsent) || old != *value)
                changes.push_back({std::string(key), old, *value, false});
        } else if (present) {
            changes.push_back({std::string(key), old, {}, true});
        }
    };
    for (const TInfoEntry& entry : InfoEntries())
        if (const std::optional<std::string>& value = values.*entry.Value)
            change(entry.Key, value, true);
    for (const auto& [key, value] : values.Other)
        change(key, value, false);
    if (values.Scrub)
        for (const std::string& key : info.Keys)
            if (written.count(key) == 0 && key != "ModDate" && !values.Other.count(key))
                change(key, std::nullopt, false);
    return changes;
}

bool TFileInfo::Has(std::string_view key) const {
    return std::find(Keys.begin(), Keys.end(), key) != Keys.end();
}

}  // namespace infobatch
