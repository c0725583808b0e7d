#pragma once

// The preview of a run: each checked file of a plan read, and what its planned values would
// change in it; nothing is written. The command line's dry run and the window's preview both
// go through here.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "UPub_Reasons.h"
#include "UPub_RorevUZE.h"
#include "UPub_RunPlan.h"

namespace infobatch {

struct TFilePreview {
    std::string Path;  // bytes, as the list has it
    bool Read = false;
    // Why the file could not be read.
    TReasonId Why = TReasonId::None;
    std::string Detail;
    // Why a run would leave the file as it is although it was read (its permissions need the
    // owner password, it is read-only); it then lists no changes.
    TReasonId Refusal = TReasonId::None;
    std::string RefusalDetail;
    std::vector<TEntryChange> Changes;
    // A run would append its change as an update (a signed file, or the incremental option)
    // rather than rewrite the file.
    bool Appended = false;

    std::string Reason(int32_t language) const { return ReasonText(language, Why, Detail); }
    std::string RefusalReason(int32_t language) const {
        return ReasonText(language, Refusal, RefusalDetail);
    }
};

// Reads `item`'s file with `password` and works out what its values would change.
TFilePreview PreviewItem(const TRunItem& item, const std::string& password);

// Previews every checked item of `plan` in order, handing each to `each` as it is read; files
// not begun once `cancel` is set are left out. The summary counts the plan's unread files too.
TRunSummary PreviewRun(const TRunPlan& plan, const std::function<void(TFilePreview&&)>& each,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace infobatch
