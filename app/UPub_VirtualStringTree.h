#pragma once

// The file list as a toolkit-neutral model: rows in list order, each with its texts, a check
// box, a selection mark and a stable id; the focused row; and the list commands (add, remove,
// clear, check or uncheck all, reorder by dragging). A window wraps it for display.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UPub_Reasons.h"

namespace infobatch {

// The seven texts of a row.
struct TFileNodeData {
    std::string FileName;    // name without folder, case kept
    std::string SizeText;    // FormatSizeText
    std::string PagesText;   // decimal page count; empty unless the name ends in ".pdf"
    std::string StatusText;  // a status text of the language active when it was set
    std::string Folder;      // ends with "/"; Folder + FileName is the file
    std::string Note;        // always empty
    std::string Spare;       // always empty
};

// Only Checked is the plain checked state; a run neither counts nor processes the others.
enum class TCheckState : uint8_t { Unchecked, Checked, Mixed };

// The header's check-all picture.
enum class TCheckAllState : uint8_t { Empty, Ticked, Mixed };

using TRowId = uint64_t;

// What tells one file from another whatever names it goes by (links, hard links, "./").
struct TFileKey {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFileKey&) const = default;
    auto operator<=>(const TFileKey&) const = default;
};
// The key of the file `path` names, links followed; none when it cannot be asked.
std::optional<TFileKey> FileKeyOf(const std::string& path);

struct TFileRow {
    TRowId Id = 0;
    TFileNodeData Data;
    TCheckState Check = TCheckState::Checked;
    bool Selected = false;
    // The file's key when the row was added or last refreshed.
    std::optional<TFileKey> Key;
};

// The page-count probe an added ".pdf" file goes through. A non-empty Error means the file
// could not be read at all (the row is then not added); a document that does not open is 0
// pages without an error.
struct TProbeResult {
    TProbeResult() = default;
    TProbeResult(int32_t pages, std::string error, TReasonId why = TReasonId::None,
                 std::string detail = {})
        : Pages(pages), Error(std::move(error)), Why(why), Detail(std::move(detail)) {}

    int32_t Pages = 0;
    std::string Error;  // in English
    TReasonId Why = TReasonId::None;
    std::string Detail;
};
using TPageProbe =
    std::function<TProbeResult(const std::string& path, const std::string& password)>;

enum class TAddOutcome : uint8_t { Added, Duplicate, Refused };
struct TAddResult {
    TAddResult() = default;
    TAddResult(TAddOutcome outcome, TRowId id, std::string reason = {},
               TReasonId why = TReasonId::None, std::string detail = {})
        : Outcome(outcome),
          Id(id),
          Reason(std::move(reason)),
          Why(why),
          Detail(std::move(detail)) {}

    TAddOutcome Outcome = TAddOutcome::Added;
    TRowId Id = 0;       // the new row
    std::string Reason;  // why a file was refused, in English
    TReasonId Why = TReasonId::None;
    std::string Detail;
};

// A file that could not be added, and why.
struct TAddRefusal {
    std::string Path;
    std::string Reason;
};

// Told of each block of adjacent rows (first to last, inclusive) just before and right after a
// list command removes or moves it, so a view of the list can follow it block by block. Indexes
// are those of the list as it is when the "AboutTo" call comes.
struct TRowChanges {
    std::function<void(std::size_t first, std::size_t last)> AboutToRemove;
    std::function<void()> Removed;
    // The block goes directly before the row at `before` (which is not in the block and not
    // the row right after it).
    std::function<void(std::size_t first, std::size_t last, std::size_t before)> AboutToMove;
    std::function<void()> Moved;
};

class TFileList {
public:
    // `probe` defaults to ProbePageCount.
    explicit TFileList(TPageProbe probe = {});

    std::size_t Count() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    // Rows in the plain checked state.
    std::size_t CheckedCount() const;
    std::size_t SelectedCount() const;
    const std::vector<TFileRow>& Rows() const { return rows_; }
    const TFileRow& Row(std::size_t index) const { return rows_.at(index); }
    // The index of the row with `id`, if it is still in the list.
    std::optional<std::size_t> IndexOf(TRowId id) const;

    // Adds one row for the file at `path` (made absolute when relative), checked, or nothing
    // when a row with the same folder and name, byte for byte, or a row for the same file
    // under another name (TFileKey) exists already. A ".pdf" name
    // is probed with `password`: 0 pages gives status 0, otherwise status 1, in `language`.
    // A file that cannot be read is refused and leaves no row.
    TAddResult AddFileRow(std::string_view path, const std::string& password, int32_t language);

    // Adds the accepted paths one after another (AddFileRow); a refused file does not stop the
    // others. `mustExist` skips paths that name nothing (the file dialog's rule), otherwise
    // they are refused like unreadable files. Paths without an accepted extension are skipped.
    std::vector<TAddRefusal> AddFiles(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& extensions,
                                      const std::string& password, int32_t language,
                                      bool mustExist);

    void SetCheck(std::size_t index, TCheckState state);
    void SetSelected(std::size_t index, bool selected);
    void SelectOnly(std::size_t index);
    void SetStatusText(std::size_t index, std::string text);
    // Takes the row's file key again: a run replaces the file with a new one.
    void RefreshKey(std::size_t index);
    void SetFocus(std::optional<std::size_t> index);
    std::optional<std::size_t> FocusedIndex() const;

    // UpdateCheckAllImage: empty without rows or checked rows, ticked when all are checked,
    // mixed otherwise.
    TCheckAllState CheckAllState() const;
    // Img0Click: unchecks every row when all are checked, else checks every row.
    void ToggleCheckAll();
    // Deletes the selected rows; the number deleted.
    std::size_t RemoveSelected(const TRowChanges& changes = {});
    void Clear(const TRowChanges& changes = {});

    // VTSDragOver: only rows of this very list, while it has a focused row, over a row that
    // is not the focused one.
    bool CanDrop(const TFileList* source, std::optional<std::size_t> target) const;
    // VTSDragDrop: the selected rows, in list order, move directly before `target`; a
    // selected target stays where it is. False (nothing moves) for a target outside the list.
    bool MoveSelectedBefore(std::size_t target, const TRowChanges& changes = {});
    // Puts the rows in the order `order` gives as old indexes; false, and nothing moves,
    // unless it names every row exactly once. Marks and the focus go with their rows.
    bool Reorder(const std::vector<std::size_t>& order);

private:
    TPageProbe probe_;
    std::vector<TFileRow> rows_;
    std::optional<TRowId> focus_;
    TRowId nextId_ = 1;
};

// True when the name part of `path` ends, ignoring ASCII case, with one of `extensions`
// (each with its dot, e.g. ".pdf"), taken from the name's last dot.
bool IsAcceptedExtension(std::string_view path, const std::vector<std::string>& extensions);

// Size in bytes; -1 when nothing of that name exists. Anything but a regular file is 0.
int64_t FileSizeOf(const std::string& path);

// "" for n <= 0, "1KB" up to 1023 bytes, whole KB below 1 MiB, MB and GB with one decimal;
// numbers grouped by thousands with `thousands` and split by `decimal`.
std::string FormatSizeText(int64_t bytes, std::string_view thousands = ",",
                           std::string_view decimal = ".");

// Folder (with its trailing "/") and name of a path.
std::pair<std::string, std::string> SplitPath(std::string_view path);

}  // namespace infobatch
