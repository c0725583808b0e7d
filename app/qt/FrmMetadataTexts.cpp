// The window's texts: those of the language files and its own, in the language in use, and
// the switch between languages.

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

#include "UPub_InfoEntries.h"
#include "UnitFrmMetadata.h"
#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

// Sets the texts that no language file covers, from state_.LanguageIndex. SwitchLanguage and
// English1Click call it once a switch has gone through, so these texts follow the language the
// files just applied. The order matters at the end: the run summary and the model read the new
// index, and Qt's own translator comes last.
void TFrmMetadata::RetranslateOwnTexts() {
    const int32_t language = state_.LanguageIndex;
    ActPreview->setText(InLanguage(language, "预览(&P)", "&Preview"));
    // One text serves as both tooltip and status-bar tip, so the menu item and the toolbar button
    // say the same thing.
    const QString previewHint = InLanguage(language, "显示选中文件将被修改的信息，不写入任何文件",
                                           "Show what a run would change in the checked files, "
                                           "without writing anything");
    ActPreview->setToolTip(previewHint);
    ActPreview->setStatusTip(previewHint);
    CBKeepEmpty->setText(KeepEmptyOptionText(language));
    CBKeepEmpty->setToolTip(InLanguage(
        language, "选中时，输入框为空的信息项保持各文件中的原有内容；未选中时将被清除",
        "When ticked, an entry whose box is empty keeps what each file holds; otherwise it is "
        "cleared"));
    // The title names the rule that KeepEmptyEntries() reports, so the window sets it here and
    // DescribeTexts leaves this group out.
    GBNPass->setTitle(RuleCaption(language, KeepEmptyEntries()));
    CBIncremental->setText(IncrementalOptionText(language));
    CBIncremental->setToolTip(InLanguage(
        language,
        "选中时，修改以增量更新的方式附加在文件末尾：大文件更快，但旧的值仍可在文件中读到；"
        "未选中时整个文件被重写，旧的值被删除。带数字签名的文件总是以增量更新修改，以保持签名"
        "有效",
        "When ticked, the change is appended to each file as an incremental update: faster on "
        "large files, but the earlier values stay readable inside the file; otherwise the whole "
        "file is rewritten and the earlier values are removed. Signed files are always updated "
        "incrementally, which keeps their signatures valid"));
    CBInPlace->setText(InPlaceOptionText(language));
    CBInPlace->setToolTip(InLanguage(
        language,
        "选中时，新版本先在文件旁完整写好并写入磁盘，再复制到原文件自身的内容上：文件保留其"
        "索引节点、所有者、硬链接、访问控制列表和扩展属性。复制中途中断时，新版本留在文件旁，"
        "下次在该文件夹中运行时会先完成复制。未选中时，属于其他用户的文件保持原样",
        "When ticked, each new version is completed and flushed beside the file, then copied "
        "over the file's own bytes: the file keeps its inode, owner, hard links, access control "
        "list and extended attributes. A run cut off during the copy leaves the new version "
        "beside the file, and the next run in that folder finishes it. Otherwise another "
        "user's file is left as it was"));
    CBScrub->setText(InLanguage(language, "隐私清除（删除其他所有元数据）",
                                "Scrub (remove all other metadata)"));
    CBScrub->setToolTip(InLanguage(
        language,
        "选中时，只写入输入框中的信息，删除其他所有文档信息项（创建者、制作者、创建日期、自定义项）"
        "和 XMP 属性（PDF/A 与 PDF/UA 标识除外）。文件被完整重写，旧的值不会留在文件中。带数字签名"
        "的文件保持原样。页面、图像和附件中的元数据不受影响",
        "When ticked, only the boxes' values are written: every other information entry "
        "(Creator, Producer, creation date, custom entries) and XMP property (except the PDF/A "
        "and PDF/UA identification) is removed. Each file is rewritten in full, so no earlier "
        "value stays inside it. Signed files are left as they are. Metadata of pages, images and "
        "attachments is not touched"));
    ActUndo->setText(InLanguage(language, "撤销上次运行(&U)", "&Undo last run"));
    ActQuit->setText(InLanguage(language, "退出(&Q)", "&Quit"));
    ME->setTitle(InLanguage(language, "编辑(&E)", "&Edit"));
    // The menu's items name each language in itself, so its own title may follow the window.
    ML->setTitle(InLanguage(language, "语言(&L)", "&Language"));
    ActSelectAll->setText(InLanguage(language, "全选(&A)", "Select &all"));
    ActToggleCheck->setText(
        InLanguage(language, "勾选/取消勾选所选文件(&T)", "&Toggle the check of selected files"));
    // Header texts for the Reason column and the entry columns. DescribeTexts hands the language
    // files setters only for ColFileName through ColNote.
    model_->setHeaderData(ColReason, Qt::Horizontal, InLanguage(language, "原因", "Reason"),
                          Qt::DisplayRole);
    // Each entry column is named by EntryName for the entry that EntryOfColumn maps the column to.
    for (int column = ColFirstEntry; column < ColumnCount; ++column)
        model_->setHeaderData(column, Qt::Horizontal,
                              EntryName(language, static_cast<std::size_t>(EntryOfColumn(column))),
                              Qt::DisplayRole);
    RetranslateCellCommands();
    const QString undoHint =
        InLanguage(language, "恢复上次运行所替换的文档信息（仅限之后未被修改的文件）",
                   "Put back the information the last run replaced, in the files not changed "
                   "since");
    ActUndo->setToolTip(undoHint);
    ActUndo->setStatusTip(undoHint);
    // The loop stops at the shorter of the box list and the entry table, so index i always names
    // both a box and its entry. Only entries not cleared when empty get the placeholder that says
    // an empty box keeps the file's value.
    for (std::size_t i = 0; i < entryBoxes_.size() && i < infobatch::InfoEntries().size(); ++i)
        if (!infobatch::InfoEntries()[i].ClearedWhenEmpty)
            entryBoxes_[i]->setPlaceholderText(
                InLanguage(language, "为空则保留", "empty keeps the file's"));
    GBResult->setTitle(InLanguage(language, "处理完成", "Finished"));
    LabRunHint->setText(InLanguage(language, "“原因”列说明各文件的情况。点击此处关闭。",
                                   "The Reason column says why. Click here to close."));
    // Without a recorded last run there is no summary to rewrite.
    if (lastRun_) UpdateRunSummaryTexts();
    model_->SetLanguage(language);
    // Qt's own dialogs and standard texts follow through a separate translator.
    ApplyQtTranslation();
}

// Writes the last run's summary, in the current language, to both the result panel and the status
// bar, so the two never differ. lastRun_ is dereferenced without a test, so callers check it
// first.
void TFrmMetadata::UpdateRunSummaryTexts() {
    const QString summary = Q(lastRun_->RunText(state_.LanguageIndex));
    LabRunSummary->setText(summary);
    LabStatus->setText(summary);
}

// Keeps Qt's own translation installed exactly while the language is Chinese. The translator is
// loaded at most once, on a switch to Chinese, from Qt's translations folder. If loading fails it
// stays empty, nothing is installed, and the next switch to Chinese tries again. The installed
// flag takes installTranslator's result, so a refused install is also retried. Leaving Chinese
// removes the translator but keeps it loaded for a later return.
void TFrmMetadata::ApplyQtTranslation() {
    const bool chinese = state_.LanguageIndex == infobatch::LanguageChinese;
    if (chinese && !qtTranslatorInstalled_) {
        if (qtTranslator_.isEmpty()) {
            (void)qtTranslator_.load(QStringLiteral("qtbase_zh_CN"),
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        }
        if (!qtTranslator_.isEmpty())
            qtTranslatorInstalled_ = QCoreApplication::installTranslator(&qtTranslator_);
    } else if (!chinese && qtTranslatorInstalled_) {
        QCoreApplication::removeTranslator(&qtTranslator_);
        qtTranslatorInstalled_ = false;
    }
}

// Returns the text that the status bar label currently shows.
QString TFrmMetadata::StatusText() const {
    return LabStatus->text();
}

// Builds the table that language files are applied through. It holds one entry per component,
// found by object name, with a setter for its caption and another for its hint. The setters
// capture this or widget pointers, so the table is usable only while the window and its widgets
// exist. SwitchLanguage and English1Click build a fresh one for each call.
infobatch::TWindowTexts TFrmMetadata::DescribeTexts() {
    using infobatch::TComponentKind;
    using infobatch::TComponentTexts;
    infobatch::TWindowTexts window;
    window.Name = "FrmMetadata";
    window.SetCaption = [this](const std::string& text) { setWindowTitle(Q(text)); };
    // Adds one component. An empty setter marks a text that the component does not take from the
    // files.
    auto add = [&window](QObject* target, TComponentKind kind, bool showHint,
                         infobatch::TTextSetter caption, infobatch::TTextSetter hint) {
        TComponentTexts texts;
        texts.Name = target->objectName().toStdString();
        texts.Kind = kind;
        texts.ShowHint = showHint;
        texts.SetCaption = std::move(caption);
        texts.SetHint = std::move(hint);
        window.Components.push_back(std::move(texts));
    };
    // Hint setter for widgets whose hint is only a tooltip.
    auto tip = [](QWidget* target) {
        return [target](const std::string& text) { target->setToolTip(Q(text)); };
    };
    auto label = [&](QLabel* target) {
        add(
            target, TComponentKind::Label, false,
            [target](const std::string& text) { target->setText(Q(text)); }, tip(target));
    };
    auto group = [&](QGroupBox* target) {
        add(target, TComponentKind::GroupBox, false,
            [target](const std::string& text) { target->setTitle(Q(text)); }, {});
    };
    // Actions get both tips, as RetranslateOwnTexts does for ActPreview and ActUndo.
    auto action = [&](QAction* target, TComponentKind kind) {
        add(
            target, kind, true, [target](const std::string& text) { target->setText(Q(text)); },
            [target](const std::string& text) {
                target->setToolTip(Q(text));
                target->setStatusTip(Q(text));
            });
    };
    // A menu's hint goes to its menuAction, the item that shows the menu in the menu bar.
    auto menu = [&](QMenu* target) {
        add(
            target, TComponentKind::MenuItem, true,
            [target](const std::string& text) { target->setTitle(Q(text)); },
            [target](const std::string& text) { target->menuAction()->setToolTip(Q(text)); });
    };

    for (QAction* target :
         {ActAdd, ActDelete, ActClear, ActHelp, ActRun, ActHome, ActUpdate, ActAbout}) {
        action(target, TComponentKind::Action);
    }
    menu(M1);
    menu(M2);
    for (QAction* target : {PN3, PN8, PN9})
        action(target, TComponentKind::MenuItem);
    // GBNPass is left out: its caption names the rule for empty boxes, which the window sets.
    for (QGroupBox* target : {FileGrpList, OptionGrpBox, GBOutPut, GBProcess, GBOPass})
        group(target);
    for (QRadioButton* target : {RBsame, RBCustom}) {
        add(
            target, TComponentKind::RadioButton, false,
            [target](const std::string& text) { target->setText(Q(text)); }, tip(target));
    }
    // These buttons get no caption setter; only their hints come from the files.
    for (QToolButton* target : {BTNSelect, BTNOpen, BTNHint2}) {
        add(target, TComponentKind::PushButton, true, {}, tip(target));
    }
    add(PassPanel, TComponentKind::SizePanel, true, {}, tip(PassPanel));
    for (QLabel* target : {LabTotalProcess, LabCurFile, Label1})
        label(target);
    for (QLabel* target : entryLabels_)
        label(target);
    for (QLabel* target : {RzLabelTitle, RzLabel11, RzLabel12, RzLabel21, RzLabel31, RzLabel32})
        label(target);
    // These two labels are drawn by their own classes and take their text through SetCaption
    // rather than setText.
    add(LGuid, TComponentKind::Label, false,
        [this](const std::string& text) { LGuid->SetCaption(Q(text)); }, {});
    add(RzLabelFW, TComponentKind::Label, false,
        [this](const std::string& text) { RzLabelFW->SetCaption(Q(text)); }, {});

    // The file list is described by columns. Setters are pushed in column order, so
    // SetColumnText[k] sets the header of column ColFileName + k.
    TComponentTexts list;
    list.Name = "VTS";
    list.Kind = TComponentKind::FileList;
    for (int column = ColFileName; column <= ColNote; ++column) {
        list.SetColumnText.push_back([this, column](const std::string& text) {
            model_->setHeaderData(column, Qt::Horizontal, Q(text), Qt::DisplayRole);
        });
    }
    window.Components.push_back(std::move(list));
    return window;
}

// The Language menu shows in the bar only through its menuAction, so that action's visibility is
// the answer.
bool TFrmMetadata::LanguageMenuVisible() const {
    return ML->menuAction()->isVisible();
}

// Returns an empty string when the index is past the end, so a short message table never makes a
// caller read out of range.
QString TFrmMetadata::Message(std::size_t index) const {
    return index < state_.Messages.size() ? Q(state_.Messages[index]) : QString();
}

// Any language index other than LanguageChinese gets the English text. Both texts are read as
// UTF-8.
QString TFrmMetadata::LocalText(const char* chinese, const char* english) const {
    return QString::fromUtf8(state_.LanguageIndex == infobatch::LanguageChinese ? chinese
                                                                                : english);
}

// Hands the switch to infobatch::SwitchLanguage with a fresh text table and a callback that
// applies the product texts. A refusal is reported. Only a completed switch redoes the window's
// own texts; any other outcome leaves them as they are.
void TFrmMetadata::SwitchLanguage(int32_t language) {
    const infobatch::TSwitchResult result = infobatch::SwitchLanguage(
        state_, language, DescribeTexts(),
        [this](const infobatch::TProductTexts& texts) { ApplyProductTexts(texts); });
    if (result.Outcome == infobatch::TSwitchOutcome::Refused) ReportError(Q(result.Error));
    if (result.Outcome == infobatch::TSwitchOutcome::Switched) RetranslateOwnTexts();
}

// Checked tells whether the clicked item was the marked one before the click, since the group may
// already have changed the marks. Tag is the number that BuildMenus stored in the item's data.
void TFrmMetadata::English1Click(QAction* item) {
    infobatch::TLanguageMenuItem clicked;
    clicked.Tag = item->data().toInt();
    clicked.Checked = item == checkedLanguageItem_;
    const infobatch::TMenuClickResult result = infobatch::English1Click(
        state_, clicked, DescribeTexts(),
        [this](const infobatch::TProductTexts& texts) { ApplyProductTexts(texts); });
    // checkedLanguageItem_ moves only when the result asks for it; the loop below redraws both
    // marks from it.
    if (result.CheckItem) checkedLanguageItem_ = item;
    if (result.Switch.Outcome == infobatch::TSwitchOutcome::Switched) RetranslateOwnTexts();
    // The group moved the mark on the click already; it belongs where the language is.
    for (QAction* action : {English1, SimplifiedChinese1}) {
        action->setChecked(action == checkedLanguageItem_);
    }
    // A refused switch is reported first. A save error is reported only when the item was to be
    // marked and nothing was refused.
    if (result.Switch.Outcome == infobatch::TSwitchOutcome::Refused) {
        ReportError(Q(result.Switch.Error));
    } else if (result.CheckItem && !result.Saved.Ok) {
        ReportError(Q(result.Saved.Error));
    }
}

}  // namespace infobatch::qt
