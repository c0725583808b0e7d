#include "UnitFrmMetadata.h"

#include <sys/stat.h>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>

#include "ShellServices.h"
#include "UPub_BatchRun.h"
#include "UPub_FileOperations.h"
#include "UnitFrmAbout.h"
#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

namespace {

constexpr int HelpTimerMs = 10000;

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The box's text without leading and trailing blanks and control characters.
std::string TrimmedValue(const QLineEdit* box) {
    return infobatch::TrimValue(box->text().toStdString());
}

// "description|pattern" as a Qt file dialog filter; names are matched regardless of case.
QString DialogFilter(const QString& filter) {
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0) return filter;
    QString description = filter.left(bar);
    const QString pattern = filter.mid(bar + 1);
    QStringList patterns;
    for (const QString& one : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        patterns << one << one.toUpper();
    }
    const QString suffix = QStringLiteral("(%1)").arg(pattern);
    if (description.endsWith(suffix)) description.chop(suffix.size());
    return description + QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace

TFrmMetadata::TFrmMetadata(infobatch::TAppState state, TWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      state_(std::move(state)),
      hooks_(std::move(hooks)),
      model_(new TFileListModel({}, this)) {
    setObjectName(QStringLiteral("FrmMetadata"));
    checkPictures_ = {QIcon(QStringLiteral(":/pictures/check-empty.svg")),
                      QIcon(QStringLiteral(":/pictures/check-ticked.svg")),
                      QIcon(QStringLiteral(":/pictures/check-partial.svg"))};
    timerHelp_.setSingleShot(true);
    timerHelp_.setInterval(HelpTimerMs);
    connect(&timerHelp_, &QTimer::timeout, this, [this] { TimerHelpTimer(); });
    connect(&jobWatcher_, &QFutureWatcher<infobatch::TJobResult>::finished, this,
            [this] { JobDone(); });
    connect(&previewWatcher_, &QFutureWatcher<TPreview>::finished, this, [this] { PreviewDone(); });

    if (!hooks_.Ask) {
        hooks_.Ask = [this](const QString& text, int defaultButton) {
            QMessageBox box(QMessageBox::Question, applicationTitle_, text,
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setDefaultButton(defaultButton == 2 ? QMessageBox::No : QMessageBox::Yes);
            return box.exec() == QMessageBox::Yes ? AnswerYes : AnswerNo;
        };
    }
    if (!hooks_.Warn) {
        hooks_.Warn = [this](const QString& text) {
            QMessageBox::warning(this, applicationTitle_, text);
        };
    }
    if (!hooks_.ReportError) {
        hooks_.ReportError = [this](const QString& text) {
            QMessageBox::critical(this, applicationTitle_, text);
        };
    }
    if (!hooks_.ChooseFiles) {
        hooks_.ChooseFiles = [this](const QString& title, const QString& filter) {
            return QFileDialog::getOpenFileNames(this, title, QString(), filter);
        };
    }
    if (!hooks_.ChooseFolder) {
        hooks_.ChooseFolder = [this](const QString& start) {
            return QFileDialog::getExistingDirectory(this, QString(), start);
        };
    }
    if (!hooks_.OpenUrl) {
        hooks_.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
    if (!hooks_.Locate) {
        hooks_.Locate = [this](const QString& path) {
            ShowInFileManager(path, [this](const QUrl& folder) { hooks_.OpenUrl(folder); });
        };
    }
    if (!hooks_.Job) hooks_.Job = DefaultJob();
    if (!hooks_.ShowPreview) {
        hooks_.ShowPreview = [this](const TPreview& preview) {
            TFrmPreview dialog(preview, state_.LanguageIndex, this);
            dialog.exec();
        };
    }

    BuildWidgets();

    about_ = new TFrmAbout(this);
    about_->OpenUrl = [this](const QUrl& url) { hooks_.OpenUrl(url); };

    FormCreate();
    if (const QScreen* screen = this->screen()) {
        adjustSize();
        move(screen->availableGeometry().center() - rect().center());
    }
}

TFrmMetadata::~TFrmMetadata() {
    // A job still running holds nothing of the window, but its result must not arrive late.
    jobWatcher_.disconnect(this);
    jobWatcher_.waitForFinished();
    // A preview stops after the file it is reading.
    previewCancel_->store(true);
    previewWatcher_.disconnect(this);
    previewWatcher_.waitForFinished();
    // The base destructor closes the window, and the children's signals (header geometry,
    // scroll bar) would then call into a window that is only a QWidget any more.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

TWindowJob TFrmMetadata::DefaultJob() {
    return [](const std::string& folder, const std::string& fileName,
              const infobatch::TInfoValues& values, const infobatch::TJobOptions& options) {
        return infobatch::RewriteFileInfo(folder, fileName, values, options);
    };
}

void TFrmMetadata::FormCreate() {
    setAcceptDrops(true);
    // A missing or unreadable settings file leaves the defaults.
    (void)infobatch::ReadSettings(state_);
    EPath->setText(Q(state_.OutputPath));
    if (state_.CustomOutput == 1) {
        // Only the radio button follows the setting; nothing is written at start.
        const QSignalBlocker blocker(RBCustom);
        RBCustom->setChecked(true);
    }
    CBKeepEmpty->setChecked(KeepEmptyEntries());
    CBIncremental->setChecked(IncrementalUpdate());
    CBInPlace->setChecked(InPlace());
    infobatch::ChooseStartLanguage(state_);
    const infobatch::TLanguageFolderStart folder = infobatch::PrepareLanguageFolder(state_);
    ML->menuAction()->setVisible(folder.ShowLanguageMenu);
    if (!folder.Result.Ok) {
        const QString error = Q(folder.Result.Error);
        QTimer::singleShot(0, this, [this, error] { ReportError(error); });
    }
    InitProductUi();
    if (state_.LanguageIndex > 0) {
        (void)infobatch::ApplyLanguage(state_, DescribeTexts(), state_.LanguageFileNames[1]);
    }
    ShowHelpPanel(1);
    // What FormShow does: check the menu item of the language in use.
    const std::array<infobatch::TLanguageMenuItem, 2> items = {
        infobatch::TLanguageMenuItem{1, English1->isChecked(), true},
        infobatch::TLanguageMenuItem{0, SimplifiedChinese1->isChecked(), true}};
    const int checked = infobatch::CheckLanguageMenuItem(items, state_.LanguageIndex);
    if (checked == 0) checkedLanguageItem_ = English1;
    if (checked == 1) checkedLanguageItem_ = SimplifiedChinese1;
    if (checkedLanguageItem_ != nullptr) checkedLanguageItem_->setChecked(true);
    // Without an address the update command has nowhere to go.
    ActUpdate->setVisible(!state_.ProductRow.ProductPage[0].empty() ||
                          !state_.ProductRow.ProductPage[1].empty());
    RetranslateOwnTexts();
    UpdateCheckAllImage();
    UpdateCommandStates();
}

void TFrmMetadata::InitProductUi() {
    ApplyProductTexts(infobatch::ProductTextsFor(state_.ProductRow, state_.LanguageIndex));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/program.svg")));
    state_.Messages = infobatch::BuiltInMessages();
}

void TFrmMetadata::ApplyProductTexts(const infobatch::TProductTexts& texts) {
    applicationTitle_ = Q(texts.ApplicationTitle);
    setWindowTitle(Q(texts.WindowCaption));
    LabSoftName->setText(Q(texts.SoftName));
    openDialogTitle_ = Q(texts.OpenDialogTitle);
    openDialogFilter_ = DialogFilter(Q(texts.OpenDialogFilter));
    LGuid->show();
    LGuid->SetUrl(HelpPageUrl().toString());
}

void TFrmMetadata::RetranslateOwnTexts() {
    const int32_t language = state_.LanguageIndex;
    ActPreview->setText(InLanguage(language, "预览", "Preview"));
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
    GBResult->setTitle(InLanguage(language, "处理完成", "Finished"));
    LabRunHint->setText(InLanguage(language, "将鼠标停在状态上可查看原因。点击此处关闭。",
                                   "Rest the pointer on a status to read why. Click here to "
                                   "close."));
    if (lastRun_) UpdateRunSummaryTexts();
    model_->SetLanguage(language);
    ApplyQtTranslation();
}

void TFrmMetadata::UpdateRunSummaryTexts() {
    const auto& [complete, failed, openFailed, notProcessed] = *lastRun_;
    const QString summary = Q(infobatch::RunSummaryText(state_.LanguageIndex, complete, failed,
                                                        openFailed, notProcessed));
    LabRunSummary->setText(summary);
    LabStatus->setText(summary);
}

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

QString TFrmMetadata::StatusText() const {
    return LabStatus->text();
}

std::vector<std::string> TFrmMetadata::BoxTexts() const {
    std::vector<std::string> boxes;
    for (const QLineEdit* box : entryBoxes_)
        boxes.push_back(box->text().toStdString());
    return boxes;
}

infobatch::TWindowTexts TFrmMetadata::DescribeTexts() {
    using infobatch::TComponentKind;
    using infobatch::TComponentTexts;
    infobatch::TWindowTexts window;
    window.Name = "FrmMetadata";
    window.SetCaption = [this](const std::string& text) { setWindowTitle(Q(text)); };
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
    auto action = [&](QAction* target, TComponentKind kind) {
        add(
            target, kind, true, [target](const std::string& text) { target->setText(Q(text)); },
            [target](const std::string& text) {
                target->setToolTip(Q(text));
                target->setStatusTip(Q(text));
            });
    };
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
    add(LGuid, TComponentKind::Label, false,
        [this](const std::string& text) { LGuid->SetCaption(Q(text)); }, {});
    add(RzLabelFW, TComponentKind::Label, false,
        [this](const std::string& text) { RzLabelFW->SetCaption(Q(text)); }, {});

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

bool TFrmMetadata::LanguageMenuVisible() const {
    return ML->menuAction()->isVisible();
}

bool TFrmMetadata::HelpPanelShown() const {
    return !PanelHP->isHidden();
}

QString TFrmMetadata::Message(std::size_t index) const {
    return index < state_.Messages.size() ? Q(state_.Messages[index]) : QString();
}

QString TFrmMetadata::LocalText(const char* chinese, const char* english) const {
    return QString::fromUtf8(state_.LanguageIndex == infobatch::LanguageChinese ? chinese
                                                                                : english);
}

void TFrmMetadata::ShowWarning(const QString& text) {
    hooks_.Warn(text);
}

int TFrmMetadata::AskQuestion(const QString& text, int defaultButton) {
    return hooks_.Ask(text, defaultButton);
}

void TFrmMetadata::ReportError(const QString& text) {
    hooks_.ReportError(text);
}

std::string TFrmMetadata::OpenPassword() const {
    return TrimmedValue(EOldPPass);
}

QUrl TFrmMetadata::HelpPageUrl() const {
    const int slot = infobatch::LanguageSlot(state_.LanguageIndex);
    const QString guide = InstalledDataFile(Q(state_.ProductRow.HelpPage[slot]));
    // Without the bundled guide the home page is the next best help.
    if (guide.isEmpty()) return QUrl(Q(state_.ProductRow.HomePage[slot]));
    return QUrl::fromLocalFile(guide);
}

// Getting-started panel.

void TFrmMetadata::ShowHelpPanel(int mode) {
    if (mode == 2) {
        if (HelpPanelShown()) TimerHelpTimer();
        return;
    }
    if (mode == 1 && !timerHelp_.isActive()) timerHelp_.start();
    HideRunSummary();
    PanelHP->show();
    PanelHP->raise();
    Img0->hide();
    VTS->hide();
}

void TFrmMetadata::TimerHelpTimer() {
    PanelHP->hide();
    VTS->show();
    Img0->show();
    PlaceCheckAllPicture();
    timerHelp_.stop();
    if (running_ || summaryShown_) PanelProcess->raise();
}

bool TFrmMetadata::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == PanelHP) {
            TimerHelpTimer();
            return true;
        }
        if (watched == Img0) {
            Img0Click();
            return true;
        }
        if ((watched == PanelProcess || watched == GBResult) && summaryShown_) {
            HideRunSummary();
            return true;
        }
    }
    if (watched == VTS->header() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        PlaceCheckAllPicture();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmMetadata::PlaceCheckAllPicture() {
    const QHeaderView* header = VTS->header();
    const int x = header->sectionViewportPosition(ColCheck) +
                  (header->sectionSize(ColCheck) - Img0->width()) / 2;
    const int y = (header->height() - Img0->height()) / 2;
    Img0->move(header->viewport()->x() + x, y);
    Img0->raise();
}

// Commands.

void TFrmMetadata::ActHelpExecute() {
    ShowHelpPanel(1);
}

void TFrmMetadata::ActHomeExecute() {
    const int slot = infobatch::LanguageSlot(state_.LanguageIndex);
    const std::string& home = state_.ProductRow.HomePage[slot];
    // Without a web site the program's home is its guide.
    if (home.empty()) {
        LGuidClick();
        return;
    }
    hooks_.OpenUrl(QUrl(Q(home)));
}

void TFrmMetadata::ActUpdateExecute() {
    const int slot = infobatch::LanguageSlot(state_.LanguageIndex);
    const std::string& page = state_.ProductRow.ProductPage[slot];
    if (!page.empty()) hooks_.OpenUrl(QUrl(Q(page)));
}

void TFrmMetadata::LGuidClick() {
    const QUrl guide = HelpPageUrl();
    if (guide.isEmpty()) {
        ReportError(LocalText("找不到用户指南：程序的安装不完整。",
                              "The user guide is not installed with the program."));
        return;
    }
    hooks_.OpenUrl(guide);
}

void TFrmMetadata::ActAboutExecute() {
    ShowHelpPanel(2);
    about_->SetBuiltInTexts(state_.LanguageIndex);
    if (state_.LanguageIndex > 0) {
        (void)infobatch::ApplyLanguage(state_, about_->DescribeTexts(),
                                       state_.LanguageFileNames[1]);
    }
    about_->SetProductTexts(state_.ProductRow, state_.LanguageIndex, applicationTitle_,
                            HelpPageUrl());
    about_->exec();
}

bool TFrmMetadata::IsAcceptedExtension(const std::string& path) const {
    return infobatch::IsAcceptedExtension(path, state_.ProductRow.Extensions);
}

void TFrmMetadata::ActAddExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (running_) return;
    const QStringList paths = hooks_.ChooseFiles(openDialogTitle_, openDialogFilter_);
    if (paths.isEmpty()) return;
    AddChosenFiles(paths);
}

void TFrmMetadata::AddChosenFiles(const QStringList& paths) {
    if (running_) return;
    const std::string password = OpenPassword();
    QStringList refused;
    for (const QString& path : paths) {
        // The dialog shows names as text; bytes that are not UTF-8 come back as U+FFFD, so the
        // file is looked up again by the bytes on disk.
        const std::string bytes = infobatch::FindPathShownAs(path.toStdString());
        if (bytes.empty()) {
            refused << QStringLiteral("%1: %2").arg(
                path, LocalText("文件名无法与另一个文件区分，请将该文件拖放到窗口中添加",
                                "its name cannot be told apart from another file's; add it by "
                                "dropping it on the window"));
            continue;
        }
        struct stat st {};
        if (::stat(bytes.c_str(), &st) != 0 || !IsAcceptedExtension(bytes)) continue;
        AddOnePath(bytes, password, refused);
    }
    ReportRefused(refused);
}

void TFrmMetadata::DropFiles(const QList<QUrl>& urls) {
    if (running_) return;
    ShowHelpPanel(2);
    HideRunSummary();
    QStringList refused;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        // The encoded form keeps every byte of the name, also those that are not UTF-8.
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        const std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (!IsAcceptedExtension(path)) continue;
        AddOnePath(path, OpenPassword(), refused);
    }
    UpdateCheckAllImage();
    ReportRefused(refused);
}

void TFrmMetadata::AddOutsideFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (running_) {
        pendingFiles_.insert(pendingFiles_.end(), paths.begin(), paths.end());
        return;
    }
    ShowHelpPanel(2);
    HideRunSummary();
    QStringList refused;
    for (const std::string& path : paths) {
        if (!IsAcceptedExtension(path)) {
            refused << QStringLiteral("%1: %2").arg(
                Q(infobatch::DisplayPath(path)),
                LocalText("文件名不以 .pdf 结尾", "its name does not end in .pdf"));
            continue;
        }
        AddOnePath(path, OpenPassword(), refused);
    }
    UpdateCheckAllImage();
    ReportRefused(refused);
}

void TFrmMetadata::AddOnePath(const std::string& path, const std::string& password,
                              QStringList& refused) {
    const infobatch::TAddResult result = model_->AddFileRow(path, password, state_.LanguageIndex);
    if (result.Outcome == infobatch::TAddOutcome::Refused) {
        const std::string reason =
            result.Why == infobatch::TReasonId::None
                ? result.Reason
                : infobatch::ReasonText(state_.LanguageIndex, result.Why, result.Detail);
        refused << QStringLiteral("%1: %2").arg(Q(infobatch::DisplayPath(path)), Q(reason));
    }
    UpdateCheckAllImage();
}

void TFrmMetadata::ReportRefused(const QStringList& refused) {
    if (refused.isEmpty()) return;
    ReportError(LocalText("以下文件无法添加：", "These files could not be added:") +
                QStringLiteral("\n\n") + refused.join(QLatin1Char('\n')));
}

void TFrmMetadata::ActDeleteExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (running_) return;
    model_->RemoveSelected();
    UpdateCheckAllImage();
}

void TFrmMetadata::ActClearExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (running_) return;
    model_->Clear();
    UpdateCheckAllImage();
}

void TFrmMetadata::Img0Click() {
    if (running_ || model_->rowCount() == 0) return;
    model_->ToggleAll();
    UpdateCheckAllImage();
}

void TFrmMetadata::UpdateCheckAllImage() {
    checkAllState_ = static_cast<int>(model_->List().CheckAllState());
    Img0->setPixmap(checkPictures_[static_cast<std::size_t>(checkAllState_)].pixmap(13, 13));
}

bool TFrmMetadata::VTSDragOver(const QObject* source, int targetRow) const {
    return !running_ && model_->CanDrop(source == VTS, targetRow);
}

void TFrmMetadata::VTSDragDrop(int targetRow) {
    // The moved rows stay selected and the current row stays on its file.
    if (!running_) model_->MoveSelectedBefore(targetRow);
}

void TFrmMetadata::VTSGetPopupMenu(int row) {
    const bool rows = model_->rowCount() > 0;
    PN1->setEnabled(!running_);
    PN3->setEnabled(!running_ && rows);
    PN5->setEnabled(!running_ && VTS->selectionModel()->hasSelection());
    PN6->setEnabled(!running_ && rows);
    PN8->setEnabled(row >= 0);
    PN9->setEnabled(row >= 0);
}

void TFrmMetadata::PN8Click() {
    const QModelIndex current = VTS->currentIndex();
    if (!current.isValid()) return;
    const infobatch::TFileNodeData& row =
        model_->List().Row(static_cast<std::size_t>(current.row())).Data;
    hooks_.OpenUrl(QUrl::fromLocalFile(Q(row.Folder + row.FileName)));
}

void TFrmMetadata::PN9Click() {
    const QModelIndex current = VTS->currentIndex();
    if (!current.isValid()) return;
    const infobatch::TFileNodeData& row =
        model_->List().Row(static_cast<std::size_t>(current.row())).Data;
    const QString path = Q(row.Folder + row.FileName);
    if (QFileInfo::exists(path)) hooks_.Locate(path);
}

// Language.

void TFrmMetadata::SwitchLanguage(int32_t language) {
    const infobatch::TSwitchResult result = infobatch::SwitchLanguage(
        state_, language, DescribeTexts(),
        [this](const infobatch::TProductTexts& texts) { ApplyProductTexts(texts); });
    if (result.Outcome == infobatch::TSwitchOutcome::Refused) ReportError(Q(result.Error));
    if (result.Outcome == infobatch::TSwitchOutcome::Switched) RetranslateOwnTexts();
}

void TFrmMetadata::English1Click(QAction* item) {
    infobatch::TLanguageMenuItem clicked;
    clicked.Tag = item->data().toInt();
    clicked.Checked = item == checkedLanguageItem_;
    const infobatch::TMenuClickResult result = infobatch::English1Click(
        state_, clicked, DescribeTexts(),
        [this](const infobatch::TProductTexts& texts) { ApplyProductTexts(texts); });
    if (result.CheckItem) checkedLanguageItem_ = item;
    if (result.Switch.Outcome == infobatch::TSwitchOutcome::Switched) RetranslateOwnTexts();
    // The group moved the mark on the click already; it belongs where the language is.
    for (QAction* action : {English1, SimplifiedChinese1}) {
        action->setChecked(action == checkedLanguageItem_);
    }
    if (result.Switch.Outcome == infobatch::TSwitchOutcome::Refused) {
        ReportError(Q(result.Switch.Error));
    } else if (result.CheckItem && !result.Saved.Ok) {
        ReportError(Q(result.Saved.Error));
    }
}

// Output group.

void TFrmMetadata::RBCustomClick() {
    state_.CustomOutput = RBCustom->isChecked() ? 1 : 0;
    if (const infobatch::TOpResult saved = infobatch::SaveSettings(state_); !saved.Ok) {
        ReportError(Q(saved.Error));
    }
}

void TFrmMetadata::BTNSelectClick() {
    const QString folder = hooks_.ChooseFolder(EPath->text());
    if (folder.isEmpty() || folder.toStdString() == state_.OutputPath) return;
    state_.OutputPath = folder.toStdString();
    EPath->setText(folder);
    if (const infobatch::TOpResult saved = infobatch::SaveSettings(state_); !saved.Ok) {
        ReportError(Q(saved.Error));
    }
}

void TFrmMetadata::BTNOpenClick() {
    hooks_.OpenUrl(QUrl::fromLocalFile(EPath->text()));
}

// The rule for empty boxes.

void TFrmMetadata::CBKeepEmptyClick() {
    state_.KeepEmptyEntries = CBKeepEmpty->isChecked() ? 1 : 0;
    GBNPass->setTitle(RuleCaption(state_.LanguageIndex, KeepEmptyEntries()));
    if (const infobatch::TOpResult saved = infobatch::SaveSettings(state_); !saved.Ok) {
        ReportError(Q(saved.Error));
    }
}

void TFrmMetadata::CBIncrementalClick() {
    state_.IncrementalUpdate = CBIncremental->isChecked() ? 1 : 0;
    if (const infobatch::TOpResult saved = infobatch::SaveSettings(state_); !saved.Ok) {
        ReportError(Q(saved.Error));
    }
}

void TFrmMetadata::CBInPlaceClick() {
    state_.InPlace = CBInPlace->isChecked() ? 1 : 0;
    if (const infobatch::TOpResult saved = infobatch::SaveSettings(state_); !saved.Ok) {
        ReportError(Q(saved.Error));
    }
}

// The run.

void TFrmMetadata::UpdateCommandStates() {
    for (QAction* action : {ActAdd, ActDelete, ActClear}) {
        action->setEnabled(!running_);
    }
    ActRun->setEnabled(!running_ && !previewing_);
    ActPreview->setEnabled(!running_ && !previewing_);
    BTNRun->setEnabled(!running_ && !previewing_);
    // The values were confirmed for the whole run.
    for (QLineEdit* box : entryBoxes_)
        box->setReadOnly(running_);
    CBKeepEmpty->setEnabled(!running_);
    CBIncremental->setEnabled(!running_);
    CBInPlace->setEnabled(!running_);
    model_->SetLocked(running_);
    VTS->setDragEnabled(!running_);
}

void TFrmMetadata::ActRunExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (running_ || previewing_) return;
    if (const int refusal = infobatch::RunRefusalMessage(model_->List()); refusal != 0) {
        ShowWarning(Message(static_cast<std::size_t>(refusal)));
        return;
    }
    const std::vector<std::string> boxes = BoxTexts();
    const TRunQuestion question =
        RunQuestion(state_.LanguageIndex, model_->List().CheckedCount(), boxes, KeepEmptyEntries());
    if (question.NothingToDo) {
        ShowWarning(NothingToChangeText(state_.LanguageIndex));
        return;
    }
    if (AskQuestion(question.Text, question.SafeDefault ? 2 : 1) != AnswerYes) return;

    runValues_ = RunValues(boxes, KeepEmptyEntries());
    runOptions_ = {};
    runOptions_.Password = OpenPassword();
    runOptions_.Incremental = IncrementalUpdate();
    runOptions_.InPlace = InPlace();
    runOptions_.Sweeps = std::make_shared<infobatch::TFolderSweeps>();
    running_ = true;
    ++runSerial_;
    stopAfterCurrent_ = false;
    closeAfterRun_ = false;
    runFailed_ = 0;
    runOpenFailed_ = 0;
    UpdateCommandStates();
    const std::size_t files = model_->List().CheckedCount();
    LabStatus->setText(state_.LanguageIndex == infobatch::LanguageChinese
                           ? QStringLiteral("正在改写 %1 个文件…").arg(files)
                           : (files == 1 ? QStringLiteral("Rewriting 1 file…")
                                         : QStringLiteral("Rewriting %1 files…").arg(files)));
    GBResult->hide();
    GBProcess->show();
    PanelProcess->show();
    PanelProcess->raise();
    cursor_.emplace(infobatch::PlanRun(model_->List()),
                    [job = hooks_.Job, options = runOptions_](
                        const std::string& folder, const std::string& fileName,
                        const infobatch::TInfoValues& values) {
                        return job(folder, fileName, values, options);
                    });
    StartNextJob();
}

void TFrmMetadata::StartNextJob() {
    if (stopAfterCurrent_) cursor_->RequestStop();
    const std::optional<infobatch::TRunCursor::TStep> step = cursor_->Next();
    if (!step) {
        EndRun();
        return;
    }
    PbrPreview->setValue(step->Progress);
    const QString name = Q(infobatch::DisplayPath(step->Item->FileName));
    LabFName->setToolTip(name);
    LabFName->setText(LabFName->fontMetrics().elidedText(name, Qt::ElideMiddle,
                                                         std::max(LabFName->width(), 200)));

    // The cursor's Run touches nothing the window changes while it runs.
    jobWatcher_.setFuture(
        QtConcurrent::run([cursor = &*cursor_, item = *step->Item, values = runValues_] {
            return cursor->Run(item, values);
        }));
}

void TFrmMetadata::JobDone() {
    if (!running_) return;
    const infobatch::TRowStatus status =
        cursor_->Finish(jobWatcher_.result(), state_.LanguageIndex);
    model_->SetStatus(status);
    if (status.Code == infobatch::jsFailed) ++runFailed_;
    if (status.Code == infobatch::jsOpenFailed) ++runOpenFailed_;
    // A rewritten file has a new size, and its values are read again for the list.
    model_->RefreshFile(status.Id, runOptions_.Password);
    PbrPreview->setValue(cursor_->ProgressAfter());
    emit JobFinished(PbrPreview->value());
    StartNextJob();
}

void TFrmMetadata::EndRun() {
    const infobatch::TRunSummary& summary = cursor_->Summary();
    const std::size_t complete = summary.Complete;
    const std::size_t ended = complete + runFailed_ + runOpenFailed_;
    lastRun_ = {complete, runFailed_, runOpenFailed_,
                summary.Total > ended ? summary.Total - ended : 0};
    running_ = false;
    UpdateCommandStates();
    LabFName->clear();
    LabFName->setToolTip(QString());
    cursor_.reset();
    UpdateRunSummaryTexts();
    ShowRunSummary();
    emit RunFinished();
    // A request to close belongs to the run it was made in.
    const bool close = closeAfterRun_;
    closeAfterRun_ = false;
    stopAfterCurrent_ = false;
    if (close) {
        this->close();
        return;
    }
    if (!pendingFiles_.empty()) AddOutsideFiles(std::exchange(pendingFiles_, {}));
}

void TFrmMetadata::ShowRunSummary() {
    GBProcess->hide();
    GBResult->show();
    PanelProcess->show();
    PanelProcess->raise();
    summaryShown_ = true;
}

void TFrmMetadata::HideRunSummary() {
    if (!summaryShown_) return;
    summaryShown_ = false;
    PanelProcess->hide();
    GBResult->hide();
    GBProcess->show();
    PbrPreview->setValue(0);
}

// The preview.

void TFrmMetadata::ActPreviewExecute() {
    ShowHelpPanel(2);
    HideRunSummary();
    if (running_ || previewing_) return;
    if (const int refusal = infobatch::RunRefusalMessage(model_->List()); refusal != 0) {
        ShowWarning(Message(static_cast<std::size_t>(refusal)));
        return;
    }
    const std::vector<std::string> boxes = BoxTexts();
    if (RunQuestion(state_.LanguageIndex, 0, boxes, KeepEmptyEntries()).NothingToDo) {
        ShowWarning(NothingToChangeText(state_.LanguageIndex));
        return;
    }
    // The files a run would take, in its order.
    std::vector<std::string> paths;
    for (const infobatch::TRunItem& item : infobatch::PlanRun(model_->List()).Items)
        if (item.Check == infobatch::TCheckState::Checked)
            paths.push_back(item.Folder + item.FileName);
    previewing_ = true;
    UpdateCommandStates();
    LabStatus->setText(state_.LanguageIndex == infobatch::LanguageChinese
                           ? QStringLiteral("正在读取 %1 个文件以预览…").arg(paths.size())
                           : QStringLiteral("Reading %1 files for the preview…").arg(paths.size()));
    previewWatcher_.setFuture(
        QtConcurrent::run([paths = std::move(paths), values = RunValues(boxes, KeepEmptyEntries()),
                           password = OpenPassword(), cancel = previewCancel_] {
            return MakePreview(paths, values, password, cancel.get());
        }));
}

void TFrmMetadata::PreviewDone() {
    previewing_ = false;
    UpdateCommandStates();
    const TPreview preview = previewWatcher_.result();
    LabStatus->setText(preview.Summary(state_.LanguageIndex));
    hooks_.ShowPreview(preview);
    emit PreviewFinished();
}

void TFrmMetadata::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        if (stopAfterCurrent_) return;
        const int run = runSerial_;
        if (AskQuestion(LocalText("正在处理文件。要在当前文件完成后停止并关闭窗口吗？",
                                  "Files are being processed. Stop after the current file and "
                                  "close the window?"),
                        2) != AnswerYes) {
            return;
        }
        if (running_ && run == runSerial_) {
            stopAfterCurrent_ = true;
            closeAfterRun_ = true;
        } else if (!running_) {
            // The run ended while the question was open: the window closes as asked, now, and
            // nothing stays armed for a later run.
            QTimer::singleShot(0, this, [this] { close(); });
        }
        return;
    }
    // FormClose: no more dropped files.
    setAcceptDrops(false);
    QMainWindow::closeEvent(event);
}

// Files from the file manager.

void TFrmMetadata::dragEnterEvent(QDragEnterEvent* event) {
    if (!running_ && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFrmMetadata::dragMoveEvent(QDragMoveEvent* event) {
    if (!running_ && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TFrmMetadata::dropEvent(QDropEvent* event) {
    if (running_ || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DropFiles(event->mimeData()->urls());
}

}  // namespace infobatch::qt
