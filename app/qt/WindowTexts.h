#pragma once

// Texts of the window that no language file holds, because they tell what the user typed or what
// a file holds: the question before a run, the rule for empty boxes, a row's current values. They
// are made in the language in use each time they are shown.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "UPub_InfoEntries.h"
#include "UPub_Reasons.h"
#include "UPub_RorevUZE.h"
#include "UPub_RunPreview.h"

namespace infobatch::qt {

// UTF-8 from the core as Qt text.
inline QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Picks the text of `language`.
QString InLanguage(int32_t language, const char* chinese, const char* english);

// The name of entry `index` of InfoEntries(): "Author", "作者".
QString EntryName(int32_t language, std::size_t index);
// "A", "A and B", "A, B and C"; "A和B", "A、B和C".
QString JoinNames(int32_t language, const QStringList& names);

// The boxes ask for no change at all: empty boxes are kept, none has text and there is no scrub.
bool NothingToChange(const std::vector<std::string>& boxes, bool keepEmpty, bool scrub);

// The question before a run, from the preview of the run's own plan (`files`) and the boxes'
// texts: how many files change and how (rewritten or appended), the values, the entries emptied,
// how many files take values edited in the list (`edited`), and which files are left as they
// are and why.
struct TRunQuestion {
    QString Text;
    // Something will be emptied: No is the default answer.
    bool SafeDefault = false;
    // No file would be written: Text says why instead of asking.
    bool NothingToWrite = false;
};
TRunQuestion RunQuestion(int32_t language, const std::vector<infobatch::TFilePreview>& files,
                         const std::vector<std::string>& boxes, bool keepEmpty, bool scrub = false,
                         std::size_t edited = 0);
QString NothingToChangeText(int32_t language);
// How a window run is listed among the recorded runs: the values as the command line would
// take them, and how many files took values edited in the list.
std::string WindowRunCommand(int32_t language, const std::vector<std::string>& boxes, bool scrub,
                             std::size_t edited = 0);
// The question before an undo of the run `runId` (started `when`, by `command`) over `paths`.
QString UndoQuestion(int32_t language, const std::string& when, const std::string& command,
                     const std::vector<std::string>& paths);

// The caption of the new-information group, which names the rule for empty boxes in force.
QString RuleCaption(int32_t language, bool keepEmpty);
QString KeepEmptyOptionText(int32_t language);
QString IncrementalOptionText(int32_t language);
QString InPlaceOptionText(int32_t language);

// What the list keeps of a file's entries to show them while the pointer rests on its row:
// values cut to a length a tooltip can show.
struct TCurrentValues {
    // Why the file did not load; None with an empty Detail when it did.
    infobatch::TReasonId Why = infobatch::TReasonId::None;
    std::string Detail;
    bool Loaded = false;
    // Why a run would leave the loaded file as it is; None when it may be changed.
    infobatch::TReasonId Refusal = infobatch::TReasonId::None;
    std::string RefusalDetail;
    std::vector<std::string> Values;  // entry order
    // The same values uncut, for editing and export.
    std::vector<std::string> Whole;
    // In entry order, the XMP value where it differs from the entry, else empty.
    std::vector<std::string> Xmp;
};
TCurrentValues CurrentValuesOf(const infobatch::TFileInfo& info);

// The tooltip of a row: its path and its current values (an XMP value where it differs from
// the entry); `values` null while they are being read.
QString CurrentValuesToolTip(int32_t language, const QString& path, const TCurrentValues* values);

// The tooltip of an entry cell: the file's value whole, and the value edited for it (`pending`,
// null when there is none).
QString EntryCellToolTip(int32_t language, const std::string& value, const std::string* pending);

// The preview's text for an entry's value: the value, or a mark for an empty one.
QString ShownValue(int32_t language, const std::string& value);

}  // namespace infobatch::qt
