#pragma once

// The main window: toolbar, file list, getting-started and processing panels, the settings
// group with the four value boxes, menus, commands, languages, the preview and the batch run,
// whose jobs and reads run off the user-interface thread.

#include <QFutureWatcher>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileListModel.h"
#include "UPub_BatchRun.h"
#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"
#include "UPub_RunPlan.h"
#include "UPub_SetActiveLanguage.h"
#include "UnitFrmPreview.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace infobatch::qt {

class TFrmAbout;
class TPassPanel;
class TRotatedLabel;
class TUrlLabel;
class TVTSView;

// The value of the Yes button as AskQuestion reports it.
inline constexpr int AnswerYes = 6;
inline constexpr int AnswerNo = 7;

// A run's job for one file: `options` carries the open password typed when the run began.
using TWindowJob = std::function<infobatch::TJobResult(
    const std::string& folder, const std::string& fileName, const infobatch::TInfoValues& values,
    const infobatch::TJobOptions& options)>;

// Everything the window asks of the desktop, replaceable so tests can drive the window without
// dialogs, message boxes or a browser.
struct TWindowHooks {
    // A Yes/No question; `defaultButton` 2 makes No the default. Returns AnswerYes or AnswerNo.
    std::function<int(const QString& text, int defaultButton)> Ask;
    std::function<void(const QString& text)> Warn;
    // Any error a command does not handle itself.
    std::function<void(const QString& text)> ReportError;
    // The open-file dialog; an empty list when cancelled. `start` is the folder the dialog
    // opens in (empty: the dialog's own choice).
    std::function<QStringList(const QString& title, const QString& filter, const QString& start)>
        ChooseFiles;
    std::function<QString(const QString& start)> ChooseFolder;
    // One file to read or to write; an empty path when cancelled.
    std::function<QString(const QString& title, const QString& filter, const QString& start)>
        ChooseOpenFile;
    std::function<QString(const QString& title, const QString& filter, const QString& start)>
        ChooseSaveFile;
    std::function<void(const QUrl& url)> OpenUrl;
    std::function<void(const QString& path)> Locate;
    // The per-file job; runs on a worker thread.
    TWindowJob Job;
    // Shows what a run would change.
    std::function<void(const TPreview& preview)> ShowPreview;
};

class TFrmMetadata : public QMainWindow {
    Q_OBJECT
public:
    // `state` carries ExeFolder; the settings are read from there. Empty hooks get the real
    // desktop services.
    explicit TFrmMetadata(infobatch::TAppState state, TWindowHooks hooks = {},
                          QWidget* parent = nullptr);
    ~TFrmMetadata() override;

    const infobatch::TAppState& State() const { return state_; }
    TWindowHooks& Hooks() { return hooks_; }
    TFileListModel& Model() { return *model_; }
    TFrmAbout& About() { return *about_; }
    QString ApplicationTitle() const { return applicationTitle_; }
    bool IsRunning() const { return running_; }
    bool IsPreviewing() const { return previewing_; }
    bool KeepEmptyEntries() const { return state_.KeepEmptyEntries == 1; }
    bool IncrementalUpdate() const { return state_.IncrementalUpdate == 1; }
    bool InPlace() const { return state_.InPlace == 1; }
    // The processing panel shows how the last run ended.
    bool RunSummaryShown() const { return summaryShown_; }
    // The window's status line.
    QString StatusText() const;
    bool LanguageMenuVisible() const;
    // 0 empty box, 1 ticked box, 2 box with a filled square.
    int CheckAllState() const { return checkAllState_; }
    // The getting-started panel.
    bool HelpPanelShown() const;
    bool HelpTimerActive() const { return timerHelp_.isActive(); }
    int HelpTimerRemainingMs() const { return timerHelp_.remainingTime(); }
    // The window's description for ApplyLanguage.
    infobatch::TWindowTexts DescribeTexts();

    // Commands, also reachable from the menus and buttons.
    void ActAddExecute();
    // File › Add folder…: the folder's PDF files and its subfolders', as the command line finds
    // them.
    void ActAddFolderExecute();
    void ActDeleteExecute();
    void ActClearExecute();
    void ActHelpExecute();
    void ActRunExecute();
    void ActHomeExecute();
    void ActUpdateExecute();
    void ActAboutExecute();
    void ActPreviewExecute();
    // Puts back what the last recorded run replaced, after a question naming its files.
    void ActUndoExecute();
    bool IsUndoing() const { return undoing_; }
    void CBKeepEmptyClick();
    void CBIncrementalClick();
    void CBInPlaceClick();
    void Img0Click();
    void PN8Click();
    void PN9Click();
    void LGuidClick();
    void English1Click(QAction* item);
    void RBCustomClick();
    void BTNSelectClick();
    void BTNOpenClick();

    // The Add command after its dialog: adds the chosen paths that exist and are accepted.
    void AddChosenFiles(const QStringList& paths);
    // Files and folders dropped on the window from the file manager.
    void DropFiles(const QList<QUrl>& urls);
    // Files and folders from the command line, also of a later start that handed them over;
    // absolute paths as bytes. Kept until a run ends when one is going on.
    void AddOutsideFiles(const std::vector<std::string>& paths);
    void ShowHelpPanel(int mode);
    void SwitchLanguage(int32_t language);
    bool IsAcceptedExtension(const std::string& path) const;
    void UpdateCheckAllImage();
    // Reordering: whether rows dragged from `source` may be dropped on `targetRow`, and the drop.
    bool VTSDragOver(const QObject* source, int targetRow) const;
    void VTSDragDrop(int targetRow);
    // Enables the popup items for a request at `row` and `column` (-1: not over one); the popup
    // menu.
    void VTSGetPopupMenu(int row, int column = -1);
    // Values edited in the list (FrmMetadataCells.cpp). File › Import values… puts a CSV
    // table's values as pending values of the listed files; File › Export values… writes the
    // listed files' current values as --show --csv does.
    void ActImportValuesExecute();
    void ActExportValuesExecute();
    // The popup's revert items, for the row and column it was opened on.
    void RevertValueClick();
    void RevertFileValuesClick();
    QMenu* PopupMenu() const { return popMenu_; }
    // The help address for the current language (the installed guide) as a URL.
    QUrl HelpPageUrl() const;

    // The job used when no other is given: the rewrite of the application core.
    static TWindowJob DefaultJob();

signals:
    // A job ended; the progress bar now shows `progress`.
    void JobFinished(int progress);
    void RunFinished();
    // The files of a preview were read; ShowPreview has been called.
    void PreviewFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // The widgets, menus and actions (FrmMetadataWidgets.cpp).
    void BuildWidgets();
    void BuildActions();
    void BuildMenus();
    QWidget* BuildToolbar();
    QWidget* BuildFileGroup();
    QWidget* BuildOptionGroup();
    void InitProductUi();
    void ApplyProductTexts(const infobatch::TProductTexts& texts);
    // The texts no language file holds, the rows' statuses and Qt's own dialog texts, in the
    // language in use.
    void RetranslateOwnTexts();
    void ApplyQtTranslation();
    void UpdateRunSummaryTexts();
    // The boxes' texts in entry order.
    std::vector<std::string> BoxTexts() const;
    void TimerHelpTimer();
    void PlaceCheckAllPicture();
    void UpdateCommandStates();
    void ShowWarning(const QString& text);
    int AskQuestion(const QString& text, int defaultButton);
    void ReportError(const QString& text);
    QString Message(std::size_t index) const;
    QString LocalText(const char* chinese, const char* english) const;
    std::string OpenPassword() const;
    void AddOnePath(const std::string& path, const std::string& password, QStringList& refused);
    void ReportRefused(const QStringList& refused);

    // The plan of a run or a preview: the rows, the boxes' values and the options in force.
    infobatch::TRunPlan PlanFromWindow(const std::vector<std::string>& boxes) const;
    // Whether a run or a preview may begin now; a warning says why not.
    bool ReadyToBegin();
    // The run: one row at a time, each job on a worker thread (FrmMetadataRun.cpp).
    void StartNextJob();
    void JobDone();
    void EndRun();
    void ShowRunSummary();
    void HideRunSummary();
    void PreviewDone();
    // A run asks its question only once its own plan was read as the preview reads it; until
    // the answer the list and the boxes stay as they are.
    struct TRunAsk {
        infobatch::TRunPlan Plan;
        std::vector<std::string> Boxes;
    };
    std::optional<TRunAsk> runAsk_;
    void AskAndRun(TRunAsk ask, const TPreview& preview);
    bool ListLocked() const { return running_ || runAsk_.has_value(); }
    // Folders are searched as the command line searches them; what the walk cannot read is
    // refused with its reason.
    void BuildFolderCommand();
    void AddFolder(const std::string& root, const std::string& password, QStringList& refused);
    QAction* ActAddFolder = nullptr;
    void BuildCellCommands();
    void RetranslateCellCommands();
    // The pending values of the plan's checked files, and the first problem one of them has
    // (too long, a field that cannot be filled in), or empty.
    QString PendingProblem() const;
    std::size_t CheckedPendingCount() const;
    QAction* ActImportValues = nullptr;
    QAction* ActExportValues = nullptr;
    QAction* PNRevert = nullptr;
    QAction* PNRevertAll = nullptr;
    int popupColumn_ = -1;

    infobatch::TAppState state_;
    TWindowHooks hooks_;
    // Both owned by the window as their Qt parent.
    TFileListModel* model_;
    TFrmAbout* about_ = nullptr;
    QString applicationTitle_;
    QString openDialogTitle_;
    QString openDialogFilter_;
    QTimer timerHelp_;
    int checkAllState_ = 0;
    std::array<QIcon, 3> checkPictures_;

    // Run state.
    bool running_ = false;
    bool stopAfterCurrent_ = false;
    bool closeAfterRun_ = false;
    // Counts runs, so an answer given while one ended is not taken for the next.
    int runSerial_ = 0;
    std::optional<infobatch::TRunCursor> cursor_;
    QFutureWatcher<infobatch::TJobResult> jobWatcher_;
    // How the last run ended.
    std::optional<infobatch::TRunSummary> lastRun_;
    bool summaryShown_ = false;
    // Files handed over while a run was going on.
    std::vector<std::string> pendingFiles_;

    bool previewing_ = false;
    QFutureWatcher<TPreview> previewWatcher_;
    // An undo runs on a worker like a run, one file after another.
    struct TUndoOutcome {
        std::string RunId;
        std::vector<std::pair<std::string, infobatch::TJobResult>> Files;
        std::string Error;
    };
    void UndoDone();
    bool undoing_ = false;
    QFutureWatcher<TUndoOutcome> undoWatcher_;
    std::shared_ptr<std::atomic<bool>> previewCancel_ = std::make_shared<std::atomic<bool>>(false);

    // Qt's own texts (dialog buttons, the file dialog) in Chinese.
    QTranslator qtTranslator_;
    bool qtTranslatorInstalled_ = false;

    // Components, named after their object names.
    QAction* ActAdd = nullptr;
    QAction* ActDelete = nullptr;
    QAction* ActClear = nullptr;
    QAction* ActHelp = nullptr;
    QAction* ActRun = nullptr;
    QAction* ActHome = nullptr;
    QAction* ActUpdate = nullptr;
    QAction* ActAbout = nullptr;
    QAction* ActPreview = nullptr;
    QAction* ActUndo = nullptr;
    QMenu* M1 = nullptr;
    QMenu* M2 = nullptr;
    QMenu* ML = nullptr;
    QAction* English1 = nullptr;
    QAction* SimplifiedChinese1 = nullptr;
    QActionGroup* languageGroup_ = nullptr;
    QAction* checkedLanguageItem_ = nullptr;
    QMenu* popMenu_ = nullptr;
    QAction* PN1 = nullptr;
    QAction* PN3 = nullptr;
    QAction* PN5 = nullptr;
    QAction* PN6 = nullptr;
    QAction* PN8 = nullptr;
    QAction* PN9 = nullptr;
    int popupRow_ = -1;

    QGroupBox* FileGrpList = nullptr;
    TVTSView* VTS = nullptr;
    QLabel* Img0 = nullptr;
    QWidget* PanelProcess = nullptr;
    QGroupBox* GBProcess = nullptr;
    QLabel* LabTotalProcess = nullptr;
    QProgressBar* PbrPreview = nullptr;
    QLabel* LabCurFile = nullptr;
    QLabel* LabFName = nullptr;
    QWidget* ImgProcess = nullptr;
    QGroupBox* GBResult = nullptr;
    QLabel* LabRunSummary = nullptr;
    QLabel* LabRunHint = nullptr;
    QLabel* LabStatus = nullptr;
    QWidget* PanelHP = nullptr;
    QLabel* LabSoftName = nullptr;
    TRotatedLabel* RzLabelFW = nullptr;
    QLabel* RzLabelTitle = nullptr;
    QLabel* RzLabel11 = nullptr;
    QLabel* RzLabel12 = nullptr;
    QLabel* RzLabel21 = nullptr;
    QLabel* RzLabel31 = nullptr;
    QLabel* RzLabel32 = nullptr;

    QGroupBox* OptionGrpBox = nullptr;
    TPassPanel* PassPanel = nullptr;
    QGroupBox* GBOPass = nullptr;
    QLineEdit* EOldPPass = nullptr;
    QToolButton* BTNHint2 = nullptr;
    QLabel* Label1 = nullptr;
    QGroupBox* GBNPass = nullptr;
    // The new values' labels and boxes, one each per information entry in table order.
    std::vector<QLabel*> entryLabels_;
    std::vector<QLineEdit*> entryBoxes_;
    QCheckBox* CBKeepEmpty = nullptr;
    QCheckBox* CBIncremental = nullptr;
    QCheckBox* CBInPlace = nullptr;
    // Not kept between sessions: a scrub is chosen for one run.
    QCheckBox* CBScrub = nullptr;
    QPushButton* BTNRun = nullptr;
    TUrlLabel* LGuid = nullptr;
    QGroupBox* GBOutPut = nullptr;
    QRadioButton* RBsame = nullptr;
    QRadioButton* RBCustom = nullptr;
    QLineEdit* EPath = nullptr;
    QToolButton* BTNSelect = nullptr;
    QToolButton* BTNOpen = nullptr;

    // The frame: size, place, columns and sorting kept between starts; the Edit menu and the
    // keys of the list (FrmMetadataFrame.cpp).
public:
    // The file the frame is kept in; empty without a settings folder.
    QString WindowStatePath() const;
    void SaveWindowState() const;
    // Where the Add files, Add folder, Import and Export dialogs start: the folder last used
    // in one of them, kept between starts; empty when there is none (or it is gone).
    QString LastDialogFolder() const;
    // Checks the selected rows, or unchecks them when all of them are checked.
    void ToggleCheckSelected();
    void SelectAllRows();

private:
    void RestoreWindowState();
    // `path` was chosen in a dialog: a folder itself, or a file's folder.
    void RememberDialogFolder(const QString& path, bool isFolder);
    QString lastDialogFolder_;
    void ConnectSorting();
    void SortIndicatorChanged(int column, Qt::SortOrder order);
    QMenu* ME = nullptr;
    QAction* ActQuit = nullptr;
    QAction* ActSelectAll = nullptr;
    QAction* ActToggleCheck = nullptr;
};

}  // namespace infobatch::qt
