/*
 * Turns a run plan into a preview and shows it as a dialog. MakePreview collects each file that
 * PreviewRun reports, plus its totals. TFrmPreview then lays the result out as a tree: one
 * top-level row per file, and one child row per entry that would change. A file that could not be
 * read, or that a run would refuse, gets a single reddish reason line and no children. The dialog
 * is read-only; its only button closes it.
 */
#include "UnitFrmPreview.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "UPub_Declare.h"
#include "UPub_FileOperations.h"
#include "UPub_InfoEntries.h"
#include "WindowTexts.h"

namespace infobatch::qt {

namespace {

// The entry's name in `language`, found by its Info key.
QString EntryNameOfKey(int32_t language, const std::string& key) {
    // Searches the entry table for the first entry with this key and names it in the requested
    // language. A key missing from the table is shown as the raw key itself.
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Key == key) return EntryName(language, i);
    return Q(key);
}

// Slot 0 gets the Chinese wording with the count filled in; every other slot gets English. In
// English, 1 gives the singular "1 entry changes" and 3 gives "3 entries change"; zero gives "no
// change" in either language.
QString ChangesText(int32_t language, std::size_t changes) {
    if (changes == 0) return InLanguage(language, "无变化", "no change");
    if (LanguageSlot(language) == 0) return QStringLiteral("%1 项将被修改").arg(changes);
    return changes == 1 ? QStringLiteral("1 entry changes")
                        : QStringLiteral("%1 entries change").arg(changes);
}

}  // namespace

QString TPreview::Summary(int32_t language) const {
    return InLanguage(language, "预览，未写入任何文件：", "Preview, nothing was written: ") +
           Q(Counts.PreviewText(language));
}

// PreviewRun hands each file to the lambda in the order it reports them, so Files keeps list
// order. Its return value supplies the totals. When `cancel` is set, files not yet begun are never
// handed over.
TPreview MakePreview(const infobatch::TRunPlan& plan, const std::atomic<bool>* cancel) {
    TPreview preview;
    preview.Counts = infobatch::PreviewRun(
        plan, [&](TPreviewFile&& file) { preview.Files.push_back(std::move(file)); }, cancel);
    return preview;
}

TFrmPreview::TFrmPreview(const TPreview& preview, int32_t language, QWidget* parent)
    : QDialog(parent), LabPreviewSummary(new QLabel(this)), PreviewList(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("FrmPreview"));
    setWindowTitle(InLanguage(language, "预览", "Preview"));
    LabPreviewSummary->setObjectName(QStringLiteral("LabPreviewSummary"));
    LabPreviewSummary->setText(preview.Summary(language));
    LabPreviewSummary->setWordWrap(true);
    PreviewList->setObjectName(QStringLiteral("PreviewList"));
    PreviewList->setColumnCount(3);
    PreviewList->setHeaderLabels({InLanguage(language, "文件 / 信息项", "File / entry"),
                                  InLanguage(language, "当前", "Now"),
                                  InLanguage(language, "修改后", "New")});
    PreviewList->setRootIsDecorated(true);
    PreviewList->setUniformRowHeights(true);
    PreviewList->header()->setStretchLastSection(true);

    const QColor grey(0x80, 0x80, 0x80);
    const QColor problem(0xb0, 0x30, 0x20);
    // Column 0 shows only the file name, from the second half of SplitPath; the full path goes in
    // its tooltip.
    for (const TPreviewFile& file : preview.Files) {
        auto* item = new QTreeWidgetItem(PreviewList);
        const QString path = Q(infobatch::DisplayPath(file.Path));
        item->setText(0, Q(infobatch::DisplayPath(infobatch::SplitPath(file.Path).second)));
        item->setToolTip(0, path);
        // Unreadable and refused files get no change rows, so `continue` skips the change count
        // and children below.
        if (!file.Read) {
            item->setText(1, InLanguage(language, "无法打开：", "Could not be opened: ") +
                                 Q(file.Reason(language)));
            item->setToolTip(1, item->text(1));
            item->setForeground(1, problem);
            continue;
        }
        if (file.Refusal != infobatch::TReasonId::None) {
            item->setText(1,
                          InLanguage(language, "运行时保持原样：", "A run leaves it as it is: ") +
                              Q(file.RefusalReason(language)));
            item->setToolTip(1, item->text(1));
            item->setForeground(1, problem);
            continue;
        }
        item->setText(1, ChangesText(language, file.Changes.size()));
        // A file with no changes still gets a top-level row, with its "no change" text greyed.
        if (file.Changes.empty()) item->setForeground(1, grey);
        for (const infobatch::TEntryChange& change : file.Changes) {
            auto* entry = new QTreeWidgetItem(item);
            entry->setText(0, EntryNameOfKey(language, change.Key));
            entry->setText(1, ShownValue(language, change.Old));
            const QString now = change.Removed ? InLanguage(language, "（删除）", "(removed)")
                                               : ShownValue(language, change.New);
            entry->setText(2, now);
            entry->setToolTip(1, ShownValue(language, change.Old));
            entry->setToolTip(2, now);
            // An empty old or new value is greyed so that "nothing" stands apart from real text.
            if (change.Old.empty()) entry->setForeground(1, grey);
            if (change.New.empty()) entry->setForeground(2, grey);
        }
    }
    PreviewList->expandAll();
    PreviewList->header()->resizeSection(0, 220);
    // The current values and the reasons a file is left alone are read whole where the screen
    // allows.
    PreviewList->resizeColumnToContents(1);
    // Column 1 fits its contents but stays between 190 and 640 pixels. For example, contents 800
    // wide are cut to 640, and contents 120 wide grow to 190.
    const int current = std::clamp(PreviewList->header()->sectionSize(1), 190, 640);
    PreviewList->header()->resizeSection(1, current);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("BTNClose"));
    buttons->button(QDialogButtonBox::Close)->setText(InLanguage(language, "关闭", "Close"));
    // The Close button has the reject role, so clicking it emits rejected and closes the dialog
    // through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabPreviewSummary);
    layout->addWidget(PreviewList, 1);
    layout->addWidget(buttons);
    // The width is the sum 220 + current + 230 + 40, never less than 640. With current at 190 this
    // gives 680; with 640 it gives 1130.
    resize(std::max(640, 220 + current + 230 + 40), 440);
}

}  // namespace infobatch::qt
