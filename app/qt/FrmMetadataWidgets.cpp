// The main window's widgets: actions, menus, toolbar, the file list group with its panels and
// the settings group. Object names, sizes and texts are the ones the language files and the
// window's tests know.

#include "UnitFrmMetadata.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "UPub_InfoEntries.h"
#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

namespace {

// Minimum client size in pixels; the window can grow beyond it.
constexpr int ClientWidth = 688;
constexpr int ClientHeight = 534;
constexpr int ToolbarHeight = 69;
// Minimum height of the settings group when the value boxes fill two rows.
constexpr int OptionGroupHeight = 174;
// The value boxes sit two to a row; the group is laid out for two rows and grows by this
// much for each further row.
constexpr int EntryRowHeight = 30;
// Minimum height of the panel that holds the password and value groups, for two rows of boxes.
constexpr int ValuesPanelHeight = 72;

// Extra height for value boxes beyond two rows, with the row count rounded up. Four entries make 2
// rows and add 0. Five make 3 rows and add 30. Seven make 4 rows and add 60.
int ExtraEntryRowsHeight() {
    const int rows = static_cast<int>((infobatch::InfoEntries().size() + 1) / 2);
    return std::max(0, rows - 2) * EntryRowHeight;
}
// The boxes cut nothing: a value too long for a run is refused when the run begins.
constexpr int NoBoxLimit = std::numeric_limits<int>::max();

// The SystemButtonFace flag picks the widget palette's button colour; otherwise the stored red,
// green and blue are used.
QColor ColourOf(const infobatch::TProductColour& colour, const QWidget* widget) {
    if (colour.SystemButtonFace) return widget->palette().color(QPalette::Button);
    return {colour.Red, colour.Green, colour.Blue};
}

// Sets the object name that DescribeTexts and the language files find the label by.
QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QGroupBox* NamedGroup(const QString& name, const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    return group;
}

// maxLength goes straight to setMaxLength.
QLineEdit* NamedEdit(const QString& name, int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

// The toolbar shows an action's caption without its mnemonic, "(&A)" included, as is usual
// there; the menus keep it.
void KeepToolbarCaption(QAction* action) {
    // The pattern has two alternatives: a trailing "(&X)" whose X is not an ampersand, and a
    // single ampersand before any other character. "添加文件(&A)" becomes "添加文件" and "&Preview"
    // becomes "Preview". In "a&&b" only the second ampersand matches, which leaves "a&b". The
    // expression is static, so it is compiled once for all actions.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&[^&]\\)$|&(?=[^&])"));
    const auto update = [action] {
        QString caption = action->text();
        caption.remove(mnemonic);
        // The icon text is set only when it differs, because setting it emits changed, which calls
        // this lambda again.
        if (action->iconText() != caption) action->setIconText(caption);
    };
    // Tied to changed, so the toolbar caption follows every later setText, including one made by a
    // language switch.
    QObject::connect(action, &QAction::changed, action, update);
    update();
}

// A menu item that shows an action's caption and runs it, but has its own enabled state.
QAction* MirrorItem(const QString& name, QAction* action, QObject* parent) {
    auto* item = new QAction(action->icon(), action->text(), parent);
    item->setObjectName(name);
    // Only the text and the tooltip follow the action on each change; the icon is copied once,
    // when the item is created.
    QObject::connect(action, &QAction::changed, item, [item, action] {
        item->setText(action->text());
        item->setToolTip(action->toolTip());
    });
    // Triggering the item triggers the action, so the popup and the main menu run the same
    // handler.
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    return item;
}

}  // namespace

// Actions are built first because the menus, the toolbar, the list and the Run button all take
// existing actions. BuildMenus also creates popMenu_, which the list's popup hook uses.
// ConnectSorting runs last, once the list exists.
void TFrmMetadata::BuildWidgets() {
    BuildActions();
    BuildMenus();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    // The classic size is the smallest; the list and the value boxes take what is added.
    client->setMinimumSize(ClientWidth, ClientHeight + ExtraEntryRowsHeight());
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildToolbar());
    // Stretch factor 1 gives all extra height to the file group; the toolbar and the settings
    // group keep their own.
    layout->addWidget(BuildFileGroup(), 1);
    layout->addWidget(BuildOptionGroup());
    setCentralWidget(client);
    // How the last run or preview ended stays readable here.
    LabStatus = NamedLabel(QStringLiteral("LabStatus"), QString(), this);
    statusBar()->setSizeGripEnabled(true);
    // Stretch 1 lets the label take the width of the status bar.
    statusBar()->addWidget(LabStatus, 1);
    ConnectSorting();
}

void TFrmMetadata::BuildActions() {
    // The desktop theme's icon where it has one, else the program's own picture.
    auto make = [this](QAction*& target, const QString& name, const QString& caption,
                       const QString& hint, const QString& picture, const QString& themeIcon) {
        target = new QAction(
            QIcon::fromTheme(themeIcon, QIcon(QStringLiteral(":/pictures/%1.svg").arg(picture))),
            caption, this);
        target->setObjectName(name);
        if (!hint.isEmpty()) {
            target->setToolTip(hint);
            target->setStatusTip(hint);
        }
    };
    make(ActAdd, QStringLiteral("ActAdd"), QStringLiteral("添加文件(&A)"), {},
         QStringLiteral("add"), QStringLiteral("document-open"));
    make(ActDelete, QStringLiteral("ActDelete"), QStringLiteral("移除所选(&R)"),
         QStringLiteral("从列表中移除选中的文件"), QStringLiteral("remove"),
         QStringLiteral("list-remove"));
    make(ActClear, QStringLiteral("ActClear"), QStringLiteral("全部清空(&C)"),
         QStringLiteral("清空文件列表"), QStringLiteral("clear"), QStringLiteral("edit-clear"));
    make(ActHelp, QStringLiteral("ActHelp"), QStringLiteral("帮  助(&H)"), {},
         QStringLiteral("help"), QStringLiteral("help-contents"));
    make(ActRun, QStringLiteral("ActRun"), QStringLiteral("运行(&R)"), {}, QStringLiteral("run"),
         QStringLiteral("media-playback-start"));
    make(ActHome, QStringLiteral("ActHome"), QStringLiteral("主  页(&O)"), {},
         QStringLiteral("home"), QStringLiteral("go-home"));
    make(ActUpdate, QStringLiteral("ActUpdate"), QStringLiteral("更  新(&U)"), {},
         QStringLiteral("update"), QStringLiteral("system-software-update"));
    make(ActAbout, QStringLiteral("ActAbout"), QStringLiteral("关  于(&B)"), {},
         QStringLiteral("about"), QStringLiteral("help-about"));
    // No language file knows these commands: their texts are set with the language.
    make(ActPreview, QStringLiteral("ActPreview"), QStringLiteral("预览(&P)"), {},
         QStringLiteral("preview"), QStringLiteral("document-print-preview"));
    // These four are built by hand: ActUndo and ActQuit have a theme icon with no bundled
    // fallback, and ActToggleCheck has no icon at all.
    ActUndo = new QAction(QIcon::fromTheme(QStringLiteral("edit-undo")),
                          QStringLiteral("撤销上次运行(&U)"), this);
    ActUndo->setObjectName(QStringLiteral("ActUndo"));
    ActUndo->setShortcut(QKeySequence::Undo);
    ActQuit = new QAction(QIcon::fromTheme(QStringLiteral("application-exit")),
                          QStringLiteral("退出(&Q)"), this);
    ActQuit->setObjectName(QStringLiteral("ActQuit"));
    // QuitRole lets the platform move this item into its own application menu where it has one.
    ActQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ActQuit->setMenuRole(QAction::QuitRole);
    ActSelectAll = new QAction(QIcon::fromTheme(QStringLiteral("edit-select-all")),
                               QStringLiteral("全选(&A)"), this);
    ActSelectAll->setObjectName(QStringLiteral("ActSelectAll"));
    ActToggleCheck = new QAction(QStringLiteral("勾选/取消勾选所选文件(&T)"), this);
    ActToggleCheck->setObjectName(QStringLiteral("ActToggleCheck"));
    ActAdd->setShortcut(QKeySequence::Open);
    ActPreview->setShortcut(QKeySequence(Qt::Key_F5));
    // Both the main Return key and the keypad Enter key start a run.
    ActRun->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    ActHelp->setShortcut(QKeySequence(Qt::Key_F1));
    // These keys mean something else in a text box: they act on the list while it has the
    // focus (the list takes them in BuildFileGroup).
    ActDelete->setShortcut(QKeySequence::Delete);
    ActSelectAll->setShortcut(QKeySequence::SelectAll);
    ActToggleCheck->setShortcut(QKeySequence(Qt::Key_Space));
    // In this context a shortcut fires only while the focus is in a widget that holds the action.
    // VTS adds these three, so the keys reach the list and not the text boxes. Choosing the items
    // from a menu still works anywhere.
    for (QAction* listAction : {ActDelete, ActSelectAll, ActToggleCheck})
        listAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Ctrl+Z in a box undoes typing there; the window's undo answers elsewhere.
    ActUndo->setShortcutContext(Qt::WindowShortcut);
    for (QAction* action :
         {ActAdd, ActDelete, ActClear, ActHelp, ActRun, ActHome, ActUpdate, ActAbout, ActPreview})
        KeepToolbarCaption(action);
    connect(ActAdd, &QAction::triggered, this, [this] { ActAddExecute(); });
    connect(ActDelete, &QAction::triggered, this, [this] { ActDeleteExecute(); });
    connect(ActClear, &QAction::triggered, this, [this] { ActClearExecute(); });
    connect(ActHelp, &QAction::triggered, this, [this] { ActHelpExecute(); });
    connect(ActRun, &QAction::triggered, this, [this] { ActRunExecute(); });
    connect(ActHome, &QAction::triggered, this, [this] { ActHomeExecute(); });
    connect(ActUpdate, &QAction::triggered, this, [this] { ActUpdateExecute(); });
    connect(ActAbout, &QAction::triggered, this, [this] { ActAboutExecute(); });
    connect(ActPreview, &QAction::triggered, this, [this] { ActPreviewExecute(); });
    connect(ActUndo, &QAction::triggered, this, [this] { ActUndoExecute(); });
    // Quit goes through close(), the same path as closing the window.
    connect(ActQuit, &QAction::triggered, this, [this] { close(); });
    // Check marks are not changed during a run, as removing rows is not.
    connect(ActDelete, &QAction::enabledChanged, ActToggleCheck, &QAction::setEnabled);
    connect(ActSelectAll, &QAction::triggered, this, [this] { SelectAllRows(); });
    connect(ActToggleCheck, &QAction::triggered, this, [this] { ToggleCheckSelected(); });
}

// Menus are added in bar order: File, Edit, Language, Help. Their items are the shared actions, so
// a caption or enabled change shows in the menus and on the toolbar alike.
void TFrmMetadata::BuildMenus() {
    M1 = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    M1->setObjectName(QStringLiteral("M1"));
    M1->addAction(ActAdd);
    M1->addSeparator();
    M1->addAction(ActPreview);
    M1->addAction(ActRun);
    M1->addAction(ActUndo);
    M1->addSeparator();
    M1->addAction(ActQuit);

    ME = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    ME->setObjectName(QStringLiteral("ME"));
    ME->addAction(ActDelete);
    ME->addAction(ActClear);
    ME->addSeparator();
    ME->addAction(ActSelectAll);
    ME->addAction(ActToggleCheck);

    // The Language menu's own texts are the same in both languages, so it can be found in
    // either.
    ML = menuBar()->addMenu(QStringLiteral("&Language"));
    ML->setObjectName(QStringLiteral("ML"));
    languageGroup_ = new QActionGroup(this);
    // ExclusiveOptional allows no item to be checked, and checking one unchecks the other.
    languageGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Each item keeps its tag in data(), which English1Click reads back as the clicked item's Tag.
    // Each is checkable so the group can mark it.
    auto item = [this](const QString& name, const QString& caption, int tag) {
        auto* action = ML->addAction(caption);
        action->setObjectName(name);
        action->setData(tag);
        action->setCheckable(true);
        languageGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { English1Click(action); });
        return action;
    };
    English1 = item(QStringLiteral("English1"), QStringLiteral("&English"), 1);
    SimplifiedChinese1 =
        item(QStringLiteral("SimplifiedChinese1"), QStringLiteral("简体中文(&C)"), 0);

    M2 = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    M2->setObjectName(QStringLiteral("M2"));
    M2->addAction(ActHelp);
    M2->addSeparator();
    M2->addAction(ActUpdate);
    M2->addAction(ActHome);
    M2->addSeparator();
    M2->addAction(ActAbout);

    // The list's popup menu. PN1, PN5 and PN6 mirror Add, Remove and Clear, while PN3, PN8 and PN9
    // are its own commands. The separators are named PN2, PN4 and PN7, so every place in the menu
    // has a name.
    popMenu_ = new QMenu(this);
    popMenu_->setObjectName(QStringLiteral("PopMenu"));
    PN1 = MirrorItem(QStringLiteral("PN1"), ActAdd, popMenu_);
    PN3 = new QAction(QStringLiteral("全选/全不选(&K)"), popMenu_);
    PN3->setObjectName(QStringLiteral("PN3"));
    PN5 = MirrorItem(QStringLiteral("PN5"), ActDelete, popMenu_);
    PN6 = MirrorItem(QStringLiteral("PN6"), ActClear, popMenu_);
    PN8 = new QAction(QStringLiteral("打开(&O)"), popMenu_);
    PN8->setObjectName(QStringLiteral("PN8"));
    PN9 = new QAction(QStringLiteral("定位(&L)"), popMenu_);
    PN9->setObjectName(QStringLiteral("PN9"));
    popMenu_->addAction(PN1);
    popMenu_->addSeparator()->setObjectName(QStringLiteral("PN2"));
    popMenu_->addAction(PN3);
    popMenu_->addSeparator()->setObjectName(QStringLiteral("PN4"));
    popMenu_->addAction(PN5);
    popMenu_->addAction(PN6);
    popMenu_->addSeparator()->setObjectName(QStringLiteral("PN7"));
    popMenu_->addAction(PN8);
    popMenu_->addAction(PN9);
    connect(PN3, &QAction::triggered, this, [this] { Img0Click(); });
    connect(PN8, &QAction::triggered, this, [this] { PN8Click(); });
    connect(PN9, &QAction::triggered, this, [this] { PN9Click(); });
}

// The gradient toolbar takes its colours from the product row. Each of its six buttons uses the
// same three selection colours.
QWidget* TFrmMetadata::BuildToolbar() {
    const infobatch::TPub_System& product = state_.ProductRow;
    auto* toolbar = new TGradientToolbar(ColourOf(product.ToolbarGradientStart, this),
                                         ColourOf(product.ToolbarGradientStop, this), this);
    toolbar->setObjectName(QStringLiteral("PRzToolbar"));
    toolbar->setFixedHeight(ToolbarHeight);
    const QColor start = ColourOf(product.ToolButtonSelectionStart, this);
    const QColor stop = ColourOf(product.ToolButtonSelectionStop, this);
    const QColor frame = ColourOf(product.ToolButtonSelectionFrame, this);
    toolbar->AddButton(QStringLiteral("TBAdd"), ActAdd, start, stop, frame);
    toolbar->AddButton(QStringLiteral("TBDelete"), ActDelete, start, stop, frame);
    toolbar->AddButton(QStringLiteral("TBClear"), ActClear, start, stop, frame);
    toolbar->AddButton(QStringLiteral("TBPreview"), ActPreview, start, stop, frame);
    toolbar->AddButton(QStringLiteral("TBHelp"), ActHelp, start, stop, frame);
    toolbar->AddButton(QStringLiteral("TBHome"), ActHome, start, stop, frame);
    return toolbar;
}

// The list, the getting-started panel and the processing panel share one grid cell, so the panels
// lie over the list. The processing panel keeps its fixed size and sits centred.
QWidget* TFrmMetadata::BuildFileGroup() {
    FileGrpList =
        NamedGroup(QStringLiteral("FileGrpList"),
                   QStringLiteral("文件列表     (鼠标右键弹出操作菜单，支持多选，拖拽排序)"), this);
    auto* grid = new QGridLayout(FileGrpList);
    grid->setContentsMargins(4, 2, 4, 4);

    // The list.
    VTS = new TVTSView(FileGrpList);
    VTS->setObjectName(QStringLiteral("VTS"));
    VTS->setModel(model_);
    // setModel gives the view a new selection model, so the model receives it only afterwards.
    model_->TrackSelection(VTS->selectionModel());
    // One header text per column, from ColFileName up to the entry columns, indexed by the column
    // minus one. The entry columns get their texts from RetranslateOwnTexts.
    const std::array<const char*, ColFirstEntry - 1> headers = {"文件名", "大小", "页数", "状态",
                                                                "路径",   "备注", "",     "原因"};
    for (int column = ColFileName; column < ColFirstEntry; ++column) {
        model_->setHeaderData(column, Qt::Horizontal,
                              QString::fromUtf8(headers[static_cast<std::size_t>(column - 1)]),
                              Qt::DisplayRole);
    }
    QHeaderView* header = VTS->header();
    header->setSectionsMovable(true);
    // The first section cannot be moved, and ColCheck keeps a fixed width.
    header->setFirstSectionMovable(false);
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(ColCheck, QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Widths for the columns before the entries; each entry column gets 120.
    const std::array<int, ColFirstEntry> widths = {25, 170, 60, 45, 90, 140, 100, 80, 140};
    for (int column = 0; column < ColumnCount; ++column) {
        header->resizeSection(
            column, column < ColFirstEntry ? widths[static_cast<std::size_t>(column)] : 120);
    }
    VTS->setColumnHidden(ColNote, true);
    VTS->setColumnHidden(ColSpare, true);
    // Reason is placed right after Status. Then each entry moves to Path's place, which pushes
    // Path one step right, so the entries keep their order. With entries E1 and E2, E1 takes
    // Path's place and E2 takes Path's new place, giving E1, E2, Path.
    header->moveSection(header->visualIndex(ColReason), header->visualIndex(ColStatus) + 1);
    // The entries before the path, which takes what width is left.
    for (int column = ColFirstEntry; column < ColumnCount; ++column)
        header->moveSection(header->visualIndex(column), header->visualIndex(ColPath));
    // Long names keep both their start and their ending; the tooltip has the whole path.
    VTS->setTextElideMode(Qt::ElideMiddle);
    // The view holds these actions so the three list shortcuts, with their
    // WidgetWithChildrenShortcut context, fire while the list has the focus.
    VTS->addActions({ActDelete, ActSelectAll, ActToggleCheck});
    // Drag, drop and the popup are hooks of the view. The popup hook first passes the row and the
    // column under the pointer, then shows the menu at the global point.
    VTS->CanDrop = [this](const QObject* source, int row) { return VTSDragOver(source, row); };
    VTS->Drop = [this](int row) { VTSDragDrop(row); };
    VTS->PopupRequested = [this](int row, const QPoint& at) {
        VTSGetPopupMenu(row, VTS->columnAt(VTS->viewport()->mapFromGlobal(at).x()));
        popMenu_->popup(at);
    };
    // Each change to a row's check redraws the check-all picture.
    connect(model_, &TFileListModel::RowChecked, this, [this] { UpdateCheckAllImage(); });

    // The check-all picture over the check box column's header.
    Img0 = new QLabel(header);
    // Img0 is a child of the header, not a section, so it has to be moved by hand whenever
    // sections are resized, the header is laid out again or the list scrolls sideways.
    Img0->setObjectName(QStringLiteral("Img0"));
    Img0->setFixedSize(13, 13);
    Img0->setCursor(Qt::PointingHandCursor);
    Img0->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this] { PlaceCheckAllPicture(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { PlaceCheckAllPicture(); });
    connect(VTS->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PlaceCheckAllPicture(); });
    // The window filters the header's events as well as the picture's.
    header->installEventFilter(this);

    // The processing panel.
    PanelProcess = new QFrame(FileGrpList);
    // The processing panel holds two groups in one column: the progress group during a run and the
    // result group afterwards. The window filters the events of both the panel and GBResult, and
    // the panel starts hidden.
    PanelProcess->setObjectName(QStringLiteral("PanelProcess"));
    PanelProcess->setFixedSize(385, 113);
    static_cast<QFrame*>(PanelProcess)->setFrameShape(QFrame::StyledPanel);
    PanelProcess->setAutoFillBackground(true);
    auto* processLayout = new QVBoxLayout(PanelProcess);
    processLayout->setContentsMargins(6, 4, 6, 6);
    GBProcess =
        NamedGroup(QStringLiteral("GBProcess"), QStringLiteral("正在处理..."), PanelProcess);
    processLayout->addWidget(GBProcess);
    auto* process = new QGridLayout(GBProcess);
    process->setHorizontalSpacing(6);
    LabTotalProcess =
        NamedLabel(QStringLiteral("LabTotalProcess"), QStringLiteral("进度："), GBProcess);
    PbrPreview = new QProgressBar(GBProcess);
    PbrPreview->setObjectName(QStringLiteral("PbrPreview"));
    // Progress is shown in percent, from 0 to 100.
    PbrPreview->setRange(0, 100);
    PbrPreview->setValue(0);
    PbrPreview->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #9a9a9a; border-radius: 2px; background: #f4f4f4; "
        "text-align: center; height: 16px; }"
        "QProgressBar::chunk { background: #3aa856; }"));
    LabCurFile = NamedLabel(QStringLiteral("LabCurFile"), QStringLiteral("当前文件："), GBProcess);
    LabFName = NamedLabel(QStringLiteral("LabFName"), QString(), GBProcess);
    // The Ignored width lets a long file name be cut instead of widening the fixed-size panel.
    LabFName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ImgProcess = new TBusyAnimation(GBProcess);
    ImgProcess->setObjectName(QStringLiteral("ImgProcess"));
    process->addWidget(LabTotalProcess, 0, 0);
    process->addWidget(PbrPreview, 0, 1);
    // The busy animation spans both rows in column 2.
    process->addWidget(ImgProcess, 0, 2, 2, 1, Qt::AlignCenter);
    process->addWidget(LabCurFile, 1, 0);
    process->addWidget(LabFName, 1, 1);
    process->setColumnStretch(1, 1);
    // After the run the same panel says how it ended, until it is clicked.
    GBResult = NamedGroup(QStringLiteral("GBResult"), QString(), PanelProcess);
    processLayout->addWidget(GBResult);
    auto* result = new QVBoxLayout(GBResult);
    LabRunSummary = NamedLabel(QStringLiteral("LabRunSummary"), QString(), GBResult);
    LabRunSummary->setWordWrap(true);
    QFont summaryFont = LabRunSummary->font();
    summaryFont.setBold(true);
    // The summary is bold and 15% larger than the default font.
    summaryFont.setPointSizeF(summaryFont.pointSizeF() * 1.15);
    LabRunSummary->setFont(summaryFont);
    LabRunHint = NamedLabel(QStringLiteral("LabRunHint"), QString(), GBResult);
    LabRunHint->setWordWrap(true);
    LabRunHint->setStyleSheet(QStringLiteral("color: #606060;"));
    result->addWidget(LabRunSummary);
    result->addWidget(LabRunHint);
    result->addStretch(1);
    GBResult->hide();
    GBResult->setCursor(Qt::PointingHandCursor);
    GBResult->installEventFilter(this);
    PanelProcess->installEventFilter(this);
    PanelProcess->hide();

    // The getting-started panel.
    PanelHP = new QWidget(FileGrpList);
    // The getting-started panel places the product name and three steps over a scaled picture,
    // both in one grid cell.
    PanelHP->setObjectName(QStringLiteral("PanelHP"));
    PanelHP->setCursor(Qt::PointingHandCursor);
    PanelHP->installEventFilter(this);
    auto* background = new QLabel(PanelHP);
    background->setObjectName(QStringLiteral("Image1"));
    background->setPixmap(
        QIcon(QStringLiteral(":/pictures/getting-started.svg")).pixmap(QSize(680, 261)));
    background->setScaledContents(true);
    // Ignored in both directions, so the picture never sets the panel's size and is stretched to
    // whatever size the panel gets.
    background->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* panelGrid = new QGridLayout(PanelHP);
    panelGrid->setContentsMargins(0, 0, 0, 0);
    panelGrid->addWidget(background, 0, 0);

    auto* content = new QWidget(PanelHP);
    // The content layer is transparent, so the picture shows through it.
    content->setAttribute(Qt::WA_TranslucentBackground);
    panelGrid->addWidget(content, 0, 0);
    LabSoftName = NamedLabel(QStringLiteral("LabSoftName"), QString(), content);
    QFont title = LabSoftName->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.7);
    LabSoftName->setFont(title);
    LabSoftName->setStyleSheet(QStringLiteral("color: #3c3c96;"));
    RzLabelFW = new TRotatedLabel(-18.0, QColor(0x1f, 0x9d, 0x3c), content);
    RzLabelFW->setObjectName(QStringLiteral("RzLabelFW"));
    RzLabelFW->SetCaption(QStringLiteral("永久免费"));
    QFont stamp = RzLabelFW->font();
    stamp.setPointSizeF(stamp.pointSizeF() * 1.6);
    RzLabelFW->setFont(stamp);
    RzLabelFW->setFixedSize(130, 56);
    RzLabelTitle = NamedLabel(QStringLiteral("RzLabelTitle"), QStringLiteral("操作入门"), content);
    QFont heading = RzLabelTitle->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    RzLabelTitle->setFont(heading);
    RzLabelTitle->setStyleSheet(QStringLiteral("color: #5a5ab4;"));
    RzLabel11 = NamedLabel(QStringLiteral("RzLabel11"), QStringLiteral("1.点击"), content);
    RzLabel12 = NamedLabel(QStringLiteral("RzLabel12"), QStringLiteral("加入PDF文件。"), content);
    RzLabel21 = NamedLabel(QStringLiteral("RzLabel21"), QStringLiteral("2.填写新信息。"), content);
    RzLabel31 = NamedLabel(QStringLiteral("RzLabel31"), QStringLiteral("3.点击"), content);
    RzLabel32 = NamedLabel(QStringLiteral("RzLabel32"), QStringLiteral("运行。"), content);
    // Step pictures use the same resource names as the actions' fallback icons, at 24 pixels.
    auto stepPicture = [content](const QString& picture) {
        auto* label = new QLabel(content);
        label->setPixmap(QIcon(QStringLiteral(":/pictures/%1.svg").arg(picture)).pixmap(24, 24));
        return label;
    };
    QFont stepFont = RzLabel11->font();
    stepFont.setPointSizeF(stepFont.pointSizeF() * 1.1);
    for (QLabel* step : {RzLabel11, RzLabel12, RzLabel21, RzLabel31, RzLabel32})
        step->setFont(stepFont);
    // Steps 1 and 3 put a picture between their two labels; step 2 is a single label.
    auto* step1 = new QHBoxLayout;
    step1->addWidget(RzLabel11);
    step1->addWidget(stepPicture(QStringLiteral("add")));
    step1->addWidget(RzLabel12);
    step1->addStretch(1);
    auto* step3 = new QHBoxLayout;
    step3->addWidget(RzLabel31);
    step3->addWidget(stepPicture(QStringLiteral("run")));
    step3->addWidget(RzLabel32);
    step3->addStretch(1);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(LabSoftName, 1, Qt::AlignBottom);
    titleRow->addWidget(RzLabelFW, 0, Qt::AlignTop);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(36, 14, 24, 14);
    contentLayout->setSpacing(6);
    contentLayout->addLayout(titleRow);
    contentLayout->addSpacing(8);
    contentLayout->addWidget(RzLabelTitle);
    contentLayout->addLayout(step1);
    contentLayout->addWidget(RzLabel21);
    contentLayout->addLayout(step3);
    contentLayout->addStretch(1);

    grid->addWidget(VTS, 0, 0);
    grid->addWidget(PanelHP, 0, 0);
    grid->addWidget(PanelProcess, 0, 0, Qt::AlignCenter);
    return FileGrpList;
}

// The password panel and the value boxes sit side by side, with the option check boxes and the Run
// button below them. The group's vertical size is fixed, so any height the window gains goes to
// the list.
QWidget* TFrmMetadata::BuildOptionGroup() {
    OptionGrpBox = NamedGroup(QStringLiteral("OptionGrpBox"), QStringLiteral("设置"), this);
    // The classic heights, unless the font needs more: the rows must never overlap. The list
    // takes any height the window gains.
    OptionGrpBox->setMinimumHeight(OptionGroupHeight + ExtraEntryRowsHeight());
    OptionGrpBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(OptionGrpBox);
    layout->setContentsMargins(4, 2, 6, 4);
    layout->setSpacing(2);

    auto* panel1 = new QWidget(OptionGrpBox);
    panel1->setObjectName(QStringLiteral("Panel1"));
    // The values panel grows with extra entry rows in step with the group.
    panel1->setMinimumHeight(ValuesPanelHeight + ExtraEntryRowsHeight());
    panel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* panel1Layout = new QHBoxLayout(panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->setSpacing(4);

    // The open password, behind the collapsible side panel.
    PassPanel = new TPassPanel(panel1);
    // The password group becomes the content of the collapsible side panel.
    PassPanel->setObjectName(QStringLiteral("PassPanel"));
    PassPanel->setToolTip(QStringLiteral("点击“显示/隐藏”打开密码输入框"));
    GBOPass = NamedGroup(QStringLiteral("GBOPass"), QStringLiteral("打开密码"), PassPanel);
    auto* passLayout = new QGridLayout(GBOPass);
    passLayout->setContentsMargins(4, 2, 4, 2);
    passLayout->setSpacing(2);
    // The password box accepts any length.
    EOldPPass = NamedEdit(QStringLiteral("EOldPPass"), NoBoxLimit, GBOPass);
    EOldPPass->setEchoMode(QLineEdit::Password);
    BTNHint2 = new QToolButton(GBOPass);
    BTNHint2->setObjectName(QStringLiteral("BTNHint2"));
    BTNHint2->setIcon(QIcon(QStringLiteral(":/pictures/help.svg")));
    BTNHint2->setIconSize({16, 16});
    BTNHint2->setAutoRaise(true);
    BTNHint2->setToolTip(QStringLiteral("如果打开PDF文件时需要密码，请在此输入"));
    Label1 = NamedLabel(QStringLiteral("Label1"), QStringLiteral("请在添加文件前输入"), GBOPass);
    QFont small = Label1->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    Label1->setFont(small);
    Label1->setStyleSheet(QStringLiteral("color: #606060;"));
    passLayout->addWidget(EOldPPass, 0, 0);
    passLayout->addWidget(BTNHint2, 0, 1);
    passLayout->addWidget(Label1, 1, 0, 1, 2);
    PassPanel->SetContent(GBOPass);
    panel1Layout->addWidget(PassPanel);

    // The four new values.
    GBNPass = NamedGroup(QStringLiteral("GBNPass"), QStringLiteral("新信息(为空则清除原文件信息)"),
                         panel1);
    auto* values = new QGridLayout(GBNPass);
    values->setContentsMargins(6, 2, 6, 2);
    values->setHorizontalSpacing(6);
    values->setVerticalSpacing(4);
    // Two entries to a row, each a label and its box.
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    // Entry i goes to row i / 2, with its label in column (i % 2) * 2 and its box next to it.
    // Entry 3 lands in row 1, with the label in column 2 and the box in column 3.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const infobatch::TInfoEntry& entry = entries[i];
        QLabel* label = NamedLabel(Q(std::string(entry.LabelName)),
                                   Q(std::string(entry.BuiltInLabel)), GBNPass);
        QLineEdit* box = NamedEdit(Q(std::string(entry.BoxName)), NoBoxLimit, GBNPass);
        const int row = static_cast<int>(i / 2);
        const int column = static_cast<int>(i % 2) * 2;
        values->addWidget(label, row, column, Qt::AlignRight);
        values->addWidget(box, row, column + 1);
        // Both lists follow InfoEntries order, which RetranslateOwnTexts relies on when it pairs
        // boxes with entries by index.
        entryLabels_.push_back(label);
        entryBoxes_.push_back(box);
    }
    // Only the box columns stretch, so the labels keep their width.
    values->setColumnStretch(1, 1);
    values->setColumnStretch(3, 1);
    panel1Layout->addWidget(GBNPass, 1);
    layout->addWidget(panel1);
    // The check boxes are created without text; RetranslateOwnTexts sets their captions and
    // tooltips.
    CBKeepEmpty = new QCheckBox(OptionGrpBox);
    CBKeepEmpty->setObjectName(QStringLiteral("CBKeepEmpty"));
    connect(CBKeepEmpty, &QCheckBox::clicked, this, [this] { CBKeepEmptyClick(); });
    CBIncremental = new QCheckBox(OptionGrpBox);
    CBIncremental->setObjectName(QStringLiteral("CBIncremental"));
    connect(CBIncremental, &QCheckBox::clicked, this, [this] { CBIncrementalClick(); });
    CBInPlace = new QCheckBox(OptionGrpBox);
    CBInPlace->setObjectName(QStringLiteral("CBInPlace"));
    connect(CBInPlace, &QCheckBox::clicked, this, [this] { CBInPlaceClick(); });
    CBScrub = new QCheckBox(OptionGrpBox);
    CBScrub->setObjectName(QStringLiteral("CBScrub"));

    // The output group: kept for its settings, never shown.
    GBOutPut = NamedGroup(QStringLiteral("GBOutPut"),
                          QStringLiteral("输出（文件命名规则：KX_原文件名）"), OptionGrpBox);
    auto* output = new QGridLayout(GBOutPut);
    RBsame = new QRadioButton(QStringLiteral("与源文件保存在同一文件夹"), GBOutPut);
    RBsame->setObjectName(QStringLiteral("RBsame"));
    // The same-folder choice is the default.
    RBsame->setChecked(true);
    RBCustom = new QRadioButton(QStringLiteral("指定路径"), GBOutPut);
    RBCustom->setObjectName(QStringLiteral("RBCustom"));
    // Read-only, so no path can be typed into it.
    EPath = NamedEdit(QStringLiteral("EPath"), 32767, GBOutPut);
    EPath->setReadOnly(true);
    BTNSelect = new QToolButton(GBOutPut);
    BTNSelect->setObjectName(QStringLiteral("BTNSelect"));
    BTNSelect->setText(QStringLiteral("..."));
    BTNSelect->setToolTip(QStringLiteral("选择输出路径"));
    BTNOpen = new QToolButton(GBOutPut);
    BTNOpen->setObjectName(QStringLiteral("BTNOpen"));
    BTNOpen->setText(QStringLiteral(">"));
    BTNOpen->setToolTip(QStringLiteral("打开输出文件夹"));
    output->addWidget(RBsame, 0, 0);
    output->addWidget(RBCustom, 0, 1);
    output->addWidget(EPath, 1, 0);
    output->addWidget(BTNSelect, 1, 1);
    output->addWidget(BTNOpen, 1, 2);
    GBOutPut->hide();
    // Both radio buttons call RBCustomClick, which therefore handles either choice.
    connect(RBsame, &QRadioButton::clicked, this, [this] { RBCustomClick(); });
    connect(RBCustom, &QRadioButton::clicked, this, [this] { RBCustomClick(); });
    connect(BTNSelect, &QToolButton::clicked, this, [this] { BTNSelectClick(); });
    connect(BTNOpen, &QToolButton::clicked, this, [this] { BTNOpenClick(); });

    // The Run button and the guide link.
    BTNRun = new QPushButton(ActRun->icon(), ActRun->text(), OptionGrpBox);
    // The button copies ActRun's icon and text and triggers it on click. Later caption changes
    // reach it through ActRun's changed signal; the icon does not.
    BTNRun->setObjectName(QStringLiteral("BTNRun"));
    BTNRun->setFixedSize(142, 50);
    BTNRun->setIconSize({24, 24});
    BTNRun->setCursor(Qt::PointingHandCursor);
    const QColor runColour = ColourOf(state_.ProductRow.ToolbarGradientStop, this);
    // %1 is the toolbar gradient's end colour, %2 a darker shade used for the border and the
    // pressed state, and %3 a lighter one used on hover. The disabled state uses fixed colours.
    BTNRun->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                       "font-size: 11pt; border: 1px solid %2; border-radius: 4px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: #b9b9e6; color: #f0f0f0; }")
            .arg(runColour.name(), runColour.darker(130).name(), runColour.lighter(110).name()));
    connect(BTNRun, &QPushButton::clicked, ActRun, &QAction::trigger);
    connect(ActRun, &QAction::changed, BTNRun, [this] { BTNRun->setText(ActRun->text()); });
    // The guide link is built with its caption and click handler but starts hidden.
    LGuid = new TUrlLabel(OptionGrpBox);
    LGuid->setObjectName(QStringLiteral("LGuid"));
    LGuid->SetCaption(QStringLiteral("操作指南"));
    LGuid->hide();
    connect(LGuid, &TUrlLabel::Activated, this, [this] { LGuidClick(); });

    auto* runColumn = new QVBoxLayout;
    runColumn->setSpacing(2);
    runColumn->addWidget(BTNRun);
    runColumn->addWidget(LGuid, 0, Qt::AlignHCenter);
    // Bottom row from left to right: the hidden output group, the option boxes, a stretch, then
    // the Run column at the right edge.
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(GBOutPut);
    auto* options = new QVBoxLayout;
    options->addWidget(CBKeepEmpty);
    options->addWidget(CBIncremental);
    options->addWidget(CBInPlace);
    options->addWidget(CBScrub);
    options->addStretch(1);
    bottom->addLayout(options);
    bottom->addStretch(1);
    bottom->addLayout(runColumn);
    layout->addLayout(bottom);
    layout->addStretch(1);
    return OptionGrpBox;
}

}  // namespace infobatch::qt
