// The main window itself: its making, the desktop services it asks, the getting-started panel,
// its commands and options. Its texts, file list, run and preview have files of their own
// (FrmMetadataTexts.cpp, FrmMetadataFiles.cpp, FrmMetadataRun.cpp, FrmMetadataPreview.cpp).

#include "UnitFrmMetadata.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>

#include "ShellServices.h"
#include "UnitFrmAbout.h"
#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

namespace {

// Ten seconds after mode 1 shows it, the getting-started panel hides itself.
constexpr int HelpTimerMs = 10000;

// The box's text without leading and trailing blanks and control characters.
std::string TrimmedValue(const QLineEdit* box) {
    return infobatch::TrimValue(box->text().toStdString());
}

// "description|pattern" as a Qt file dialog filter; names are matched regardless of case.
QString DialogFilter(const QString& filter) {
    // A filter without '|' goes to the dialog unchanged.
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0) return filter;
    QString description = filter.left(bar);
    const QString pattern = filter.mid(bar + 1);
    QStringList patterns;
    // Each pattern is also listed in upper case, so "*.pdf" finds "X.PDF" too on file systems that
    // tell case apart.
    for (const QString& one : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        patterns << one << one.toUpper();
    }
    const QString suffix = QStringLiteral("(%1)").arg(pattern);
    // For example, "PDF files (*.pdf)|*.pdf" has its "(*.pdf)" chopped and becomes "PDF files
    // (*.pdf *.PDF)".
    if (description.endsWith(suffix)) description.chop(suffix.size());
    return description + QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace

TFrmMetadata::TFrmMetadata(infobatch::TAppState state, TWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      state_(std::move(state)),
      hooks_(std::move(hooks)),
      model_(new TFileListModel({}, this)) {
    setObjectName(QStringLiteral("FrmMetadata"));
    // The three check-box pictures: empty, ticked and partial, in that order.
    checkPictures_ = {QIcon(QStringLiteral(":/pictures/check-empty.svg")),
                      QIcon(QStringLiteral(":/pictures/check-ticked.svg")),
                      QIcon(QStringLiteral(":/pictures/check-partial.svg"))};
    timerHelp_.setSingleShot(true);
    timerHelp_.setInterval(HelpTimerMs);
    connect(&timerHelp_, &QTimer::timeout, this, [this] { TimerHelpTimer(); });
    // The job, preview and undo run in the background; their finished signals bring each result
    // back to this window.
    connect(&jobWatcher_, &QFutureWatcher<infobatch::TJobResult>::finished, this,
            [this] { JobDone(); });
    connect(&previewWatcher_, &QFutureWatcher<TPreview>::finished, this, [this] { PreviewDone(); });
    connect(&undoWatcher_, &QFutureWatcher<TUndoOutcome>::finished, this, [this] { UndoDone(); });

    // Each hook the caller left empty gets a default built on Qt dialogs, so later code calls
    // hooks_ without checking.
    if (!hooks_.Ask) {
        hooks_.Ask = [this](const QString& text, int defaultButton) {
            QMessageBox box(QMessageBox::Question, applicationTitle_, text,
                            QMessageBox::Yes | QMessageBox::No, this);
            // defaultButton 2 makes No the default; any other value makes Yes the default.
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
        hooks_.ChooseFiles = [this](const QString& title, const QString& filter,
                                    const QString& start) {
            return QFileDialog::getOpenFileNames(this, title, start, filter);
        };
    }
    if (!hooks_.ChooseFolder) {
        hooks_.ChooseFolder = [this](const QString& start) {
            return QFileDialog::getExistingDirectory(this, QString(), start);
        };
    }
    if (!hooks_.ChooseOpenFile) {
        hooks_.ChooseOpenFile = [this](const QString& title, const QString& filter,
                                       const QString& start) {
            return QFileDialog::getOpenFileName(this, title, start, filter);
        };
    }
    if (!hooks_.ChooseSaveFile) {
        hooks_.ChooseSaveFile = [this](const QString& title, const QString& filter,
                                       const QString& start) {
            return QFileDialog::getSaveFileName(this, title, start, filter);
        };
    }
    if (!hooks_.OpenUrl) {
        hooks_.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
    if (!hooks_.Locate) {
        hooks_.Locate = [this](const QString& path) {
            // The fallback goes through hooks_.OpenUrl as it is when called, so a supplied opener
            // handles folders too.
            ShowInFileManager(path, [this](const QUrl& folder) { hooks_.OpenUrl(folder); });
        };
    }
    if (!hooks_.Job) hooks_.Job = DefaultJob();
    if (!hooks_.ShowPreview) {
        hooks_.ShowPreview = [this](const TPreview& preview) {
            // The preview is shown modally, in the window's language.
            TFrmPreview dialog(preview, state_.LanguageIndex, this);
            dialog.exec();
        };
    }

    // The widgets must exist before the About dialog and FormCreate, which both use them.
    BuildWidgets();

    about_ = new TFrmAbout(this);
    about_->OpenUrl = [this](const QUrl& url) { hooks_.OpenUrl(url); };

    FormCreate();
    RestoreWindowState();
}

TFrmMetadata::~TFrmMetadata() {
    // Saved first, while every widget still holds its state.
    SaveWindowState();
    // A job still running holds nothing of the window, but its result must not arrive late.
    jobWatcher_.disconnect(this);
    // Waiting here keeps the window from being destroyed while the job is still running.
    jobWatcher_.waitForFinished();
    // A preview stops after the file it is reading.
    previewCancel_->store(true);
    previewWatcher_.disconnect(this);
    previewWatcher_.waitForFinished();
    undoWatcher_.disconnect(this);
    undoWatcher_.waitForFinished();
    // The base destructor closes the window, and the children's signals (header geometry,
    // scroll bar) would then call into a window that is only a QWidget any more.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

TWindowJob TFrmMetadata::DefaultJob() {
    return [](const std::string& folder, const std::string& fileName,
              const infobatch::TInfoValues& values, const infobatch::TJobOptions& options) {
        // The default job rewrites one file's information with the given values and options.
        return infobatch::RewriteFileInfo(folder, fileName, values, options);
    };
}

void TFrmMetadata::FormCreate() {
    BuildFolderCommand();
    BuildCellCommands();
    setAcceptDrops(true);
    // A missing or unreadable settings file leaves the defaults.
    (void)infobatch::ReadSettings(state_);
    EPath->setText(Q(state_.OutputPath));
    if (state_.CustomOutput == 1) {
        // Only the radio button follows the setting; nothing is written at start.
        const QSignalBlocker blocker(RBCustom);
        RBCustom->setChecked(true);
    }
    // Read after ReadSettings, so the boxes show the saved choices.
    CBKeepEmpty->setChecked(KeepEmptyEntries());
    CBIncremental->setChecked(IncrementalUpdate());
    CBInPlace->setChecked(InPlace());
    infobatch::ChooseStartLanguage(state_);
    const infobatch::TLanguageFolderStart folder = infobatch::PrepareLanguageFolder(state_);
    ML->menuAction()->setVisible(folder.ShowLanguageMenu);
    if (!folder.Result.Ok) {
        const QString error = Q(folder.Result.Error);
        // Deferred to the event loop, so the error box opens only after construction has finished.
        QTimer::singleShot(0, this, [this, error] { ReportError(error); });
    }
    InitProductUi();
    // Index 0 is the built-in language; any higher index applies the second language file to the
    // window's texts.
    if (state_.LanguageIndex > 0) {
        (void)infobatch::ApplyLanguage(state_, DescribeTexts(), state_.LanguageFileNames[1]);
    }
    // Shows the panel and starts its ten-second timer.
    ShowHelpPanel(1);
    // What FormShow does: check the menu item of the language in use.
    const std::array<infobatch::TLanguageMenuItem, 2> items = {
        infobatch::TLanguageMenuItem{1, English1->isChecked(), true},
        infobatch::TLanguageMenuItem{0, SimplifiedChinese1->isChecked(), true}};
    // Result 0 checks English1 and 1 checks SimplifiedChinese1; any other result leaves no item
    // checked.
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
    // Title, captions and the open dialog's filter follow the product record in the current
    // language.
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
    // The guide link gets HelpPageUrl: the bundled guide, else the home page.
    LGuid->SetUrl(HelpPageUrl().toString());
}

bool TFrmMetadata::HelpPanelShown() const {
    // isHidden, unlike isVisible, gives the panel's own state even before the window is first
    // shown.
    return !PanelHP->isHidden();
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
    // An empty result means the page name was empty or absolute, or no data folder holds the file.
    const QString guide = InstalledDataFile(Q(state_.ProductRow.HelpPage[slot]));
    // Without the bundled guide the home page is the next best help.
    if (guide.isEmpty()) return QUrl(Q(state_.ProductRow.HomePage[slot]));
    // If both the guide and the home page are missing, the empty URL is what LGuidClick reports.
    return QUrl::fromLocalFile(guide);
}

// Getting-started panel.

void TFrmMetadata::ShowHelpPanel(int mode) {
    // Mode 2 only hides a panel that is showing. Mode 1 shows it and starts the timer unless it is
    // already running. Other modes show it without a timer.
    if (mode == 2) {
        if (HelpPanelShown()) TimerHelpTimer();
        return;
    }
    if (mode == 1 && !timerHelp_.isActive()) timerHelp_.start();
    // The run summary is hidden first, so the panel is not left underneath it.
    HideRunSummary();
    PanelHP->show();
    PanelHP->raise();
    // The check-all picture and the list stay hidden while the panel covers them.
    Img0->hide();
    VTS->hide();
}

void TFrmMetadata::TimerHelpTimer() {
    PanelHP->hide();
    VTS->show();
    Img0->show();
    // The header may have changed while hidden, so the picture is placed again.
    PlaceCheckAllPicture();
    timerHelp_.stop();
    // A running job or its summary goes back on top of the list that has just reappeared.
    if (running_ || summaryShown_) PanelProcess->raise();
}

bool TFrmMetadata::eventFilter(QObject* watched, QEvent* event) {
    // Clicks on the panel, the check-all picture or a shown summary are handled here and go no
    // further.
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
    // Header resizes and shows move the check column, so the picture follows it.
    if (watched == VTS->header() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        PlaceCheckAllPicture();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmMetadata::PlaceCheckAllPicture() {
    const QHeaderView* header = VTS->header();
    // Centres the picture in the check column. For example, a section at 0 that is 30 wide and a
    // 16-pixel picture give x = 7.
    const int x = header->sectionViewportPosition(ColCheck) +
                  (header->sectionSize(ColCheck) - Img0->width()) / 2;
    const int y = (header->height() - Img0->height()) / 2;
    // The viewport's x adds the header's inset.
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
    // Nothing opens without a page; FormCreate hides this command when both slots are empty.
    if (!page.empty()) hooks_.OpenUrl(QUrl(Q(page)));
}

void TFrmMetadata::LGuidClick() {
    const QUrl guide = HelpPageUrl();
    // Empty when neither the bundled guide nor a home page exists.
    if (guide.isEmpty()) {
        ReportError(LocalText("找不到用户指南：程序的安装不完整。",
                              "The user guide is not installed with the program."));
        return;
    }
    hooks_.OpenUrl(guide);
}

void TFrmMetadata::ActAboutExecute() {
    // Mode 2 hides the getting-started panel if it is showing.
    ShowHelpPanel(2);
    // Built-in texts first, then the language file, then the product texts, so product values win
    // over both.
    about_->SetBuiltInTexts(state_.LanguageIndex);
    if (state_.LanguageIndex > 0) {
        (void)infobatch::ApplyLanguage(state_, about_->DescribeTexts(),
                                       state_.LanguageFileNames[1]);
    }
    about_->SetProductTexts(state_.ProductRow, state_.LanguageIndex, applicationTitle_,
                            HelpPageUrl());
    about_->exec();
}

// Output group.

void TFrmMetadata::RBCustomClick() {
    // Saved at once; a failed save is reported, but the choice stays in effect.
    state_.CustomOutput = RBCustom->isChecked() ? 1 : 0;
    if (const infobatch::TOpResult saved = infobatch::SaveSettings(state_); !saved.Ok) {
        ReportError(Q(saved.Error));
    }
}

void TFrmMetadata::BTNSelectClick() {
    const QString folder = hooks_.ChooseFolder(EPath->text());
    // A cancelled dialog gives an empty folder, and an unchanged folder is not saved again.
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
    // The empty-box group's title follows the new rule.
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

}  // namespace infobatch::qt
