/*
 * Keeps the file list as a vector of rows in display order and carries out the list commands on
 * it, plus free helpers that split paths, test extensions, stat files and format sizes. Each row
 * gets its id from a counter that only increases. Adding a row makes the path absolute, turns away
 * a second row for the same folder and name or the same device and inode, and, for a ".pdf" name,
 * asks the page probe for a count before the row exists. The focus is held as a row id, so it
 * follows its row through removals and reorders. Removals and moves report each contiguous block
 * through the TRowChanges callbacks just before and right after the vector changes.
 */
#include "UPub_VirtualStringTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"

namespace infobatch {

namespace {

// Lowercases only A to Z; every other byte, including UTF-8 bytes, passes unchanged, so extension
// tests ignore ASCII case only.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string CurrentFolder() {
    // getcwd with a null buffer and size 0 returns a malloc'd string, which the unique_ptr frees;
    // a null result becomes an empty string, which AddFileRow turns into a refusal.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

// The integer part grouped by thousands.
std::string GroupThousands(uint64_t value, std::string_view thousands) {
    std::string digits = std::to_string(value);
    std::string out;
    // Size of the leading group, e.g. 1234567 has 7 digits, 7 % 3 = 1, giving "1", ",234", ",567";
    // 123456 has 6 digits and leads with a full "123".
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, first);
    for (std::size_t i = first; i < digits.size(); i += 3) {
        out.append(thousands);
        out.append(digits, i, 3);
    }
    return out;
}

// `bytes` / `unit` with `decimals` (0 or 1) decimals, a half rounded up. The units are powers
// of two, so integer arithmetic gives the exact decimal rounding.
std::string ScaledText(int64_t bytes, int64_t unit, int decimals, std::string_view thousands,
                       std::string_view decimal) {
    // Callers pass bytes > 0. The 128-bit product keeps bytes * 10 from overflowing near the int64
    // limit.
    const unsigned __int128 scale = decimals == 0 ? 1 : 10;
    // Adding half a unit before the division rounds a half up: 1536 bytes in KB is (1536 + 512) /
    // 1024 = 2, and 1.5 MiB in MB is (15728640 + 524288) / 1048576 = 15, shown as "1.5".
    const unsigned __int128 scaled =
        (static_cast<unsigned __int128>(bytes) * scale + static_cast<uint64_t>(unit / 2)) /
        static_cast<uint64_t>(unit);
    // Rounding can carry into a larger number: 1048575 bytes gives (1048575 + 512) / 1024 = 1024,
    // so the text is "1,024".
    std::string text = GroupThousands(static_cast<uint64_t>(scaled / scale), thousands);
    if (decimals > 0) {
        text.append(decimal);
        text.push_back(static_cast<char>('0' + static_cast<int>(scaled % scale)));
    }
    return text;
}

}  // namespace

// "/a/b.pdf" gives {"/a/", "b.pdf"}; a path without a slash has an empty folder, and one ending in
// "/" has an empty name.
std::pair<std::string, std::string> SplitPath(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

bool IsAcceptedExtension(std::string_view path, const std::vector<std::string>& extensions) {
    const std::string name = SplitPath(path).second;
    // The last dot decides, so "x.tar.pdf" yields ".pdf"; a name without a dot is never accepted.
    // The extension is lowercased but the list entries are not, so they only match when given in
    // lowercase.
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), LowerAscii);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::optional<TFileKey> FileKeyOf(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link and its target share a key; an empty path or a failed stat
    // gives no key.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return TFileKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
    // Both -1 and 0 make FormatSizeText return an empty text.
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

std::string FormatSizeText(int64_t bytes, std::string_view thousands, std::string_view decimal) {
    constexpr int64_t KB = 1024;
    constexpr int64_t MB = KB * 1024;
    constexpr int64_t GB = MB * 1024;
    if (bytes <= 0) return {};
    // Any size from 1 to 1023 bytes shows as "1KB" rather than "0KB".
    if (bytes < KB) return "1KB";
    if (bytes < MB) return ScaledText(bytes, KB, 0, thousands, decimal) + "KB";
    if (bytes < GB) return ScaledText(bytes, MB, 1, thousands, decimal) + "MB";
    return ScaledText(bytes, GB, 1, thousands, decimal) + "GB";
}

TFileList::TFileList(TPageProbe probe) : probe_(std::move(probe)) {
    // An empty probe falls back to ProbePageCount, so probe_ is always callable.
    if (!probe_) probe_ = ProbePageCount;
}

std::size_t TFileList::CheckedCount() const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(),
                      [](const TFileRow& r) { return r.Check == TCheckState::Checked; }));
}

std::size_t TFileList::SelectedCount() const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const TFileRow& r) { return r.Selected; }));
}

// A linear scan; ids are unique, so the first match is the only one.
std::optional<std::size_t> TFileList::IndexOf(TRowId id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Id == id) return i;
    return std::nullopt;
}

TAddResult TFileList::AddFileRow(std::string_view path, const std::string& password,
                                 int32_t language) {
    std::string full(path);
    // A row must always name its file by a full path: the run may start from another folder.
    if (!full.empty() && full.front() != '/') {
        const std::string cwd = CurrentFolder();
        if (cwd.empty()) return {TAddOutcome::Refused, 0, "the current folder is unknown"};
        // A slash is added only when the folder lacks one, so cwd "/" gives "/a.pdf". Nothing is
        // normalised: "./a.pdf" becomes "<cwd>/./a.pdf", which only the key comparison below can
        // match to an existing row.
        full = cwd + (cwd.back() == '/' ? "" : "/") + full;
    }
    auto [folder, fileName] = SplitPath(full);
    // An empty path or one ending in "/" leaves no name.
    if (fileName.empty()) return {TAddOutcome::Refused, 0, "not a file name"};

    // One file, one row: two rows would make two jobs replace the same file.
    const std::optional<TFileKey> key = FileKeyOf(full);
    for (const TFileRow& row : rows_)
        if ((row.Data.FileName == fileName && row.Data.Folder == folder) || (key && row.Key == key))
            return {TAddOutcome::Duplicate, row.Id, {}};

    TFileNodeData data;
    data.FileName = fileName;
    // A missing or non-regular file leaves the size text empty.
    data.SizeText = FormatSizeText(FileSizeOf(full));
    std::string lowerName = fileName;
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), LowerAscii);
    // The ".pdf" test ignores ASCII case, so "A.PDF" is probed too; other names get no page count
    // and status 1.
    if (lowerName.size() >= 4 && lowerName.compare(lowerName.size() - 4, 4, ".pdf") == 0) {
        // Only a regular file is read: opening a FIFO would wait for a writer, and a device
        // may never end.
        struct stat st {};
        // When stat fails here the probe still runs and reports its own error.
        if (::stat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return {TAddOutcome::Refused, 0,
                    S_ISDIR(st.st_mode) ? "a folder" : "not a regular file",
                    TReasonId::NotRegularFile};
        TProbeResult probe;
        // Any exception from the probe becomes an error, so it refuses the file instead of leaving
        // AddFileRow.
        try {
            probe = probe_(full, password);
        } catch (const std::exception& e) {
            probe.Error = e.what();
        } catch (...) {
            probe.Error = "the file could not be read";
        }
        if (!probe.Error.empty())
            return {TAddOutcome::Refused, 0, probe.Error, probe.Why, probe.Detail};
        data.PagesText = std::to_string(probe.Pages);
        if (probe.Pages == 0) data.StatusText = std::string(StatusText(language, 0));
    }
    if (data.StatusText.empty()) data.StatusText = std::string(StatusText(language, 1));
    data.Folder = std::move(folder);

    TFileRow row;
    // The id is taken only after every check has passed, so refused or duplicate files use up no
    // id.
    row.Id = nextId_++;
    row.Data = std::move(data);
    row.Key = key;
    rows_.push_back(std::move(row));
    // New rows go at the end and start checked and unselected.
    return {TAddOutcome::Added, rows_.back().Id, {}};
}

std::vector<TAddRefusal> TFileList::AddFiles(const std::vector<std::string>& paths,
                                             const std::vector<std::string>& extensions,
                                             const std::string& password, int32_t language,
                                             bool mustExist) {
    std::vector<TAddRefusal> refused;
    for (const std::string& path : paths) {
        // Extension filtering comes first, so a path with another extension is neither added nor
        // reported.
        if (!IsAcceptedExtension(path, extensions)) continue;
        struct stat st {};
        // This stat uses the path as given, relative to the current folder.
        if (::stat(path.c_str(), &st) != 0) {
            if (mustExist) continue;
            refused.push_back({path, "no such file"});
            continue;
        }
        // A duplicate returns a non-Refused outcome and so adds nothing to the refusals.
        TAddResult result = AddFileRow(path, password, language);
        if (result.Outcome == TAddOutcome::Refused)
            refused.push_back({path, std::move(result.Reason)});
    }
    return refused;
}

void TFileList::SetCheck(std::size_t index, TCheckState state) {
    // at() throws std::out_of_range for an index past the end, as in the setters below.
    rows_.at(index).Check = state;
}

void TFileList::SetSelected(std::size_t index, bool selected) {
    rows_.at(index).Selected = selected;
}

void TFileList::SelectOnly(std::size_t index) {
    (void)rows_.at(index);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].Selected = i == index;
}

void TFileList::SetStatusText(std::size_t index, std::string text) {
    rows_.at(index).Data.StatusText = std::move(text);
}

void TFileList::RefreshKey(std::size_t index) {
    TFileRow& row = rows_.at(index);
    // The key becomes empty when the file can no longer be stat'ed.
    row.Key = FileKeyOf(row.Data.Folder + row.Data.FileName);
}

void TFileList::SetFocus(std::optional<std::size_t> index) {
    // An index past the end clears the focus instead of failing.
    if (index && *index >= rows_.size()) index.reset();
    focus_ = index ? std::optional<TRowId>(rows_[*index].Id) : std::nullopt;
}

std::optional<std::size_t> TFileList::FocusedIndex() const {
    // Gives no index once the focused row has been removed.
    return focus_ ? IndexOf(*focus_) : std::nullopt;
}

TCheckAllState TFileList::CheckAllState() const {
    const std::size_t checked = CheckedCount();
    // Mixed and Unchecked rows both count as unchecked here, so a list whose rows are all Mixed
    // shows Empty.
    if (rows_.empty() || checked == 0) return TCheckAllState::Empty;
    return checked == rows_.size() ? TCheckAllState::Ticked : TCheckAllState::Mixed;
}

void TFileList::ToggleCheckAll() {
    if (rows_.empty()) return;
    // Unless every row is plainly checked, Mixed and Unchecked rows alike become Checked.
    const bool all = CheckedCount() == rows_.size();
    for (TFileRow& row : rows_)
        row.Check = all ? TCheckState::Unchecked : TCheckState::Checked;
}

std::size_t TFileList::RemoveSelected(const TRowChanges& changes) {
    const std::size_t before = rows_.size();
    // Blocks from the last one up, so the indexes of the blocks still to go stay valid.
    std::size_t end = rows_.size();
    // E.g. six rows with 1, 2 and 4 selected: the loop first removes block (4,4), then block
    // (1,2), and reports each block to the callbacks.
    while (end > 0) {
        if (!rows_[end - 1].Selected) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && rows_[first - 1].Selected)
            --first;
        if (changes.AboutToRemove) changes.AboutToRemove(first, end - 1);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                    rows_.begin() + static_cast<std::ptrdiff_t>(end));
        if (changes.Removed) changes.Removed();
        end = first;
    }
    // The focus is dropped only when its own row was removed.
    if (focus_ && !IndexOf(*focus_)) focus_.reset();
    return before - rows_.size();
}

void TFileList::Clear(const TRowChanges& changes) {
    if (!rows_.empty()) {
        // All rows go as one block, 0 to n-1; an empty list sends no callbacks but still loses its
        // focus.
        if (changes.AboutToRemove) changes.AboutToRemove(0, rows_.size() - 1);
        rows_.clear();
        if (changes.Removed) changes.Removed();
    }
    focus_.reset();
}

bool TFileList::CanDrop(const TFileList* source, std::optional<std::size_t> target) const {
    // Drops from another list, onto no row, or past the end are refused.
    if (source != this || !target || *target >= rows_.size()) return false;
    const std::optional<std::size_t> focused = FocusedIndex();
    return focused && *focused != *target;
}

bool TFileList::MoveSelectedBefore(std::size_t target, const TRowChanges& changes) {
    if (target >= rows_.size()) return false;
    const TRowId targetId = rows_[target].Id;
    // The moving rows as blocks of adjacent rows: the first row's id and the block's size.
    std::vector<std::pair<TRowId, std::size_t>> blocks;
    bool previousMoves = false;
    for (const TFileRow& row : rows_) {
        // A selected target never moves, so it splits the selection into blocks on either side of
        // it.
        const bool moves = row.Selected && row.Id != targetId;
        if (moves && previousMoves) {
            ++blocks.back().second;
        } else if (moves) {
            blocks.emplace_back(row.Id, 1);
        }
        previousMoves = moves;
    }
    // Each block in turn goes directly before the target, so the moved rows end up there in
    // list order and the others keep theirs. A move keeps the other blocks whole.
    for (const auto& [firstId, count] : blocks) {
        // Indexes are looked up again for each block because earlier rotations shift rows; no row
        // is removed here, so both lookups always find their ids.
        const std::size_t first = *IndexOf(firstId);
        const std::size_t before = *IndexOf(targetId);
        // A block already right above the target stays where it is, and no move is reported for
        // it.
        if (first + count == before) continue;
        if (changes.AboutToMove) changes.AboutToMove(first, first + count - 1, before);
        const auto at = [this](std::size_t index) {
            return rows_.begin() + static_cast<std::ptrdiff_t>(index);
        };
        // Rows A B C D E with B and D selected and target E: B rotates down to give A C D B E,
        // then D to give A C B D E.
        if (first < before) {
            std::rotate(at(first), at(first + count), at(before));
        } else {
            std::rotate(at(before), at(first), at(first + count));
        }
        if (changes.Moved) changes.Moved();
    }
    return true;
}

bool TFileList::Reorder(const std::vector<std::size_t>& order) {
    // The order must be a permutation: e.g. {2,0,1} on A B C gives C A B, while {0,0,1} is refused
    // before anything moves.
    if (order.size() != rows_.size()) return false;
    std::vector<bool> seen(rows_.size(), false);
    for (const std::size_t index : order) {
        if (index >= rows_.size() || seen[index]) return false;
        seen[index] = true;
    }
    std::vector<TFileRow> rows;
    rows.reserve(rows_.size());
    for (const std::size_t index : order)
        rows.push_back(std::move(rows_[index]));
    rows_ = std::move(rows);
    return true;
}

}  // namespace infobatch
