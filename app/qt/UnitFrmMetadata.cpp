#include "UnitFrmMetadata.h"

#include <sys/stat.h>
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>

#include "ShellServices.h"
#include "UPub_BatchRun.h"
#include "UPub_FileOperations.h"
#include "UnitFrmAbout.h"
#include "WindowParts.h"

namespace infobatch::qt {

namespace {

constexpr int ClientWidth = 688;
constexpr int ClientHeight = 534;
constexpr int ToolbarHeight = 69;
constexpr int OptionGroupHeight = 174;
constexpr int HelpTimerMs = 10000;
constexpr int PasswordMaxLength = 24;

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ColourOf(const infobatch::TProductColour& colour, const QWidget* widget) {
    if (colour.SystemButtonFace) return widget->palette().color(QPalette::Button);
    return {colour.Red, colour.Green, colour.Blue};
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

QLineEdit* NamedEdit(const QString& name, int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

// A menu item that shows an action's caption and runs it, but has its own enabled state.
QAction* MirrorItem(const QString& name, QAction* action, QObject* parent) {
    auto* item = new QAction(action->icon(), action->text(), parent);
    item->setObjectName(name);
    QObject::connect(action, &QAction::changed, item, [item, action] {
        item->setText(action->text());
        item->setToolTip(action->toolTip());
    });
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    return item;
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

    BuildActions();
    BuildMenus();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(ClientWidth, ClientHeight);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildToolbar());
    layout->addWidget(BuildFileGroup(), 1);
    layout->addWidget(BuildOptionGroup());
    setCentralWidget(client);
    QMainWindow::layout()->setSizeConstraint(QLayout::SetFixedSize);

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
    // The base destructor closes the window, and the children's signals (header geometry,
    // scroll bar) would then call into a window that is only a QWidget any more.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

infobatch::TJobFunction TFrmMetadata::DefaultJob() {
    return [](const std::string& folder, const std::string& fileName,
              const infobatch::TInfoValues& values) {
        return infobatch::RewriteFileInfo(folder, fileName, values);
    };
}

void TFrmMetadata::BuildActions() {
    auto make = [this](QAction*& target, const QString& name, const QString& caption,
                       const QString& hint, const QString& picture) {
        target =
            new QAction(QIcon(QStringLiteral(":/pictures/%1.svg").arg(picture)), caption, this);
        target->setObjectName(name);
        if (!hint.isEmpty()) {
            target->setToolTip(hint);
            target->setStatusTip(hint);
        }
    };
    make(ActAdd, QStringLiteral("ActAdd"), QStringLiteral("添加文件"), {}, QStringLiteral("add"));
    make(ActDelete, QStringLiteral("ActDelete"), QStringLiteral("移除所选"),
         QStringLiteral("从列表中移除选中的文件"), QStringLiteral("remove"));
    make(ActClear, QStringLiteral("ActClear"), QStringLiteral("全部清空"),
         QStringLiteral("清空文件列表"), QStringLiteral("clear"));
    make(ActHelp, QStringLiteral("ActHelp"), QStringLiteral("帮  助"), {}, QStringLiteral("help"));
    make(ActRun, QStringLiteral("ActRun"), QStringLiteral("运行"), {}, QStringLiteral("run"));
    make(ActHome, QStringLiteral("ActHome"), QStringLiteral("主  页"), {}, QStringLiteral("home"));
    make(ActUpdate, QStringLiteral("ActUpdate"), QStringLiteral("更  新"), {},
         QStringLiteral("update"));
    make(ActAbout, QStringLiteral("ActAbout"), QStringLiteral("关  于"), {},
         QStringLiteral("about"));
    connect(ActAdd, &QAction::triggered, this, [this] { ActAddExecute(); });
    connect(ActDelete, &QAction::triggered, this, [this] { ActDeleteExecute(); });
    connect(ActClear, &QAction::triggered, this, [this] { ActClearExecute(); });
    connect(ActHelp, &QAction::triggered, this, [this] { ActHelpExecute(); });
    connect(ActRun, &QAction::triggered, this, [this] { ActRunExecute(); });
    connect(ActHome, &QAction::triggered, this, [this] { ActHomeExecute(); });
    connect(ActUpdate, &QAction::triggered, this, [this] { ActUpdateExecute(); });
    connect(ActAbout, &QAction::triggered, this, [this] { ActAboutExecute(); });
}

void TFrmMetadata::BuildMenus() {
    M1 = menuBar()->addMenu(QStringLiteral("文件"));
    M1->setObjectName(QStringLiteral("M1"));
    M1->addAction(ActAdd);
    M1->addSeparator();
    M1->addAction(ActDelete);
    M1->addAction(ActClear);

    M2 = menuBar()->addMenu(QStringLiteral("帮助"));
    M2->setObjectName(QStringLiteral("M2"));
    M2->addAction(ActHelp);
    M2->addSeparator();
    M2->addAction(ActUpdate);
    M2->addAction(ActHome);
    M2->addSeparator();
    M2->addAction(ActAbout);

    // The Language menu's own texts are the same in both languages.
    ML = menuBar()->addMenu(QStringLiteral("Language"));
    ML->setObjectName(QStringLiteral("ML"));
    languageGroup_ = new QActionGroup(this);
    languageGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto item = [this](const QString& name, const QString& caption, int tag) {
        auto* action = ML->addAction(caption);
        action->setObjectName(name);
        action->setData(tag);
        action->setCheckable(true);
        languageGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { English1Click(action); });
        return action;
    };
    English1 = item(QStringLiteral("English1"), QStringLiteral("English"), 1);
    SimplifiedChinese1 =
        item(QStringLiteral("SimplifiedChinese1"), QStringLiteral("Simplified Chinese"), 0);

    popMenu_ = new QMenu(this);
    popMenu_->setObjectName(QStringLiteral("PopMenu"));
    PN1 = MirrorItem(QStringLiteral("PN1"), ActAdd, popMenu_);
    PN3 = new QAction(QStringLiteral("全选/全不选"), popMenu_);
    PN3->setObjectName(QStringLiteral("PN3"));
    PN5 = MirrorItem(QStringLiteral("PN5"), ActDelete, popMenu_);
    PN6 = MirrorItem(QStringLiteral("PN6"), ActClear, popMenu_);
    PN8 = new QAction(QStringLiteral("打开"), popMenu_);
    PN8->setObjectName(QStringLiteral("PN8"));
    PN9 = new QAction(QStringLiteral("定位"), popMenu_);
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
    toolbar->AddButton(QStringLiteral("TBHelp"), ActHelp, start, stop, frame);
    toolbar->AddButton(QStringLiteral("TBHome"), ActHome, start, stop, frame);
    return toolbar;
}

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
    const std::array<const char*, 7> headers = {"文件名", "大小", "页数", "状态",
                                                "路径",   "备注", ""};
    for (int column = ColFileName; column < ColumnCount; ++column) {
        model_->setHeaderData(column, Qt::Horizontal,
                              QString::fromUtf8(headers[static_cast<std::size_t>(column - 1)]),
                              Qt::DisplayRole);
    }
    QHeaderView* header = VTS->header();
    header->setSectionsMovable(true);
    header->setFirstSectionMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(ColCheck, QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const std::array<int, ColumnCount> widths = {25, 200, 60, 50, 150, 160, 100, 80};
    for (int column = 0; column < ColumnCount; ++column) {
        header->resizeSection(column, widths[static_cast<std::size_t>(column)]);
    }
    VTS->setColumnHidden(ColNote, true);
    VTS->setColumnHidden(ColSpare, true);
    VTS->CanDrop = [this](const QObject* source, int row) { return VTSDragOver(source, row); };
    VTS->Drop = [this](int row) { VTSDragDrop(row); };
    VTS->PopupRequested = [this](int row, const QPoint& at) {
        VTSGetPopupMenu(row);
        popMenu_->popup(at);
    };
    connect(model_, &TFileListModel::RowChecked, this, [this] { UpdateCheckAllImage(); });

    // The check-all picture over the check box column's header.
    Img0 = new QLabel(header);
    Img0->setObjectName(QStringLiteral("Img0"));
    Img0->setFixedSize(13, 13);
    Img0->setCursor(Qt::PointingHandCursor);
    Img0->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this] { PlaceCheckAllPicture(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { PlaceCheckAllPicture(); });
    connect(VTS->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PlaceCheckAllPicture(); });
    header->installEventFilter(this);

    // The processing panel.
    PanelProcess = new QFrame(FileGrpList);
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
    PbrPreview->setRange(0, 100);
    PbrPreview->setValue(0);
    PbrPreview->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #9a9a9a; border-radius: 2px; background: #f4f4f4; "
        "text-align: center; height: 16px; }"
        "QProgressBar::chunk { background: #3aa856; }"));
    LabCurFile = NamedLabel(QStringLiteral("LabCurFile"), QStringLiteral("当前文件："), GBProcess);
    LabFName = NamedLabel(QStringLiteral("LabFName"), QString(), GBProcess);
    LabFName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* animation = new TBusyAnimation(GBProcess);
    animation->setObjectName(QStringLiteral("ImgProcess"));
    process->addWidget(LabTotalProcess, 0, 0);
    process->addWidget(PbrPreview, 0, 1);
    process->addWidget(animation, 0, 2, 2, 1, Qt::AlignCenter);
    process->addWidget(LabCurFile, 1, 0);
    process->addWidget(LabFName, 1, 1);
    process->setColumnStretch(1, 1);
    PanelProcess->hide();

    // The getting-started panel.
    PanelHP = new QWidget(FileGrpList);
    PanelHP->setObjectName(QStringLiteral("PanelHP"));
    PanelHP->setCursor(Qt::PointingHandCursor);
    PanelHP->installEventFilter(this);
    auto* background = new QLabel(PanelHP);
    background->setObjectName(QStringLiteral("Image1"));
    background->setPixmap(
        QIcon(QStringLiteral(":/pictures/getting-started.svg")).pixmap(QSize(680, 261)));
    background->setScaledContents(true);
    background->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* panelGrid = new QGridLayout(PanelHP);
    panelGrid->setContentsMargins(0, 0, 0, 0);
    panelGrid->addWidget(background, 0, 0);

    auto* content = new QWidget(PanelHP);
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
    RzLabel21 = NamedLabel(QStringLiteral("RzLabel21"),
                           QStringLiteral("2.设置新信息（为空则清除原文件信息）。"), content);
    RzLabel31 = NamedLabel(QStringLiteral("RzLabel31"), QStringLiteral("3.点击"), content);
    RzLabel32 = NamedLabel(QStringLiteral("RzLabel32"), QStringLiteral("执行。"), content);
    auto stepPicture = [content](const QString& picture) {
        auto* label = new QLabel(content);
        label->setPixmap(QIcon(QStringLiteral(":/pictures/%1.svg").arg(picture)).pixmap(24, 24));
        return label;
    };
    QFont stepFont = RzLabel11->font();
    stepFont.setPointSizeF(stepFont.pointSizeF() * 1.1);
    for (QLabel* step : {RzLabel11, RzLabel12, RzLabel21, RzLabel31, RzLabel32})
        step->setFont(stepFont);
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

QWidget* TFrmMetadata::BuildOptionGroup() {
    OptionGrpBox = NamedGroup(QStringLiteral("OptionGrpBox"), QStringLiteral("设置"), this);
    OptionGrpBox->setFixedHeight(OptionGroupHeight);
    auto* layout = new QVBoxLayout(OptionGrpBox);
    layout->setContentsMargins(4, 2, 6, 4);
    layout->setSpacing(2);

    auto* panel1 = new QWidget(OptionGrpBox);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedHeight(72);
    auto* panel1Layout = new QHBoxLayout(panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->setSpacing(4);

    // The open password, behind the collapsible side panel.
    PassPanel = new TPassPanel(panel1);
    PassPanel->setObjectName(QStringLiteral("PassPanel"));
    PassPanel->setToolTip(QStringLiteral("点击“显示/隐藏”打开密码输入框"));
    GBOPass = NamedGroup(QStringLiteral("GBOPass"), QStringLiteral("打开密码"), PassPanel);
    auto* passLayout = new QGridLayout(GBOPass);
    passLayout->setContentsMargins(4, 2, 4, 2);
    passLayout->setSpacing(2);
    EOldPPass = NamedEdit(QStringLiteral("EOldPPass"), PasswordMaxLength, GBOPass);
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
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const infobatch::TInfoEntry& entry = entries[i];
        QLabel* label = NamedLabel(Q(std::string(entry.LabelName)),
                                   Q(std::string(entry.BuiltInLabel)), GBNPass);
        QLineEdit* box =
            NamedEdit(Q(std::string(entry.BoxName)), infobatch::MaxEntryLength, GBNPass);
        const int row = static_cast<int>(i / 2);
        const int column = static_cast<int>(i % 2) * 2;
        values->addWidget(label, row, column, Qt::AlignRight);
        values->addWidget(box, row, column + 1);
        entryLabels_.push_back(label);
        entryBoxes_.push_back(box);
    }
    values->setColumnStretch(1, 1);
    values->setColumnStretch(3, 1);
    panel1Layout->addWidget(GBNPass, 1);
    layout->addWidget(panel1);

    // The output group: kept for its settings, never shown.
    GBOutPut = NamedGroup(QStringLiteral("GBOutPut"),
                          QStringLiteral("输出（文件命名规则：KX_原文件名）"), OptionGrpBox);
    auto* output = new QGridLayout(GBOutPut);
    RBsame = new QRadioButton(QStringLiteral("与源文件保存在同一文件夹"), GBOutPut);
    RBsame->setObjectName(QStringLiteral("RBsame"));
    RBsame->setChecked(true);
    RBCustom = new QRadioButton(QStringLiteral("指定路径"), GBOutPut);
    RBCustom->setObjectName(QStringLiteral("RBCustom"));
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
    connect(RBsame, &QRadioButton::clicked, this, [this] { RBCustomClick(); });
    connect(RBCustom, &QRadioButton::clicked, this, [this] { RBCustomClick(); });
    connect(BTNSelect, &QToolButton::clicked, this, [this] { BTNSelectClick(); });
    connect(BTNOpen, &QToolButton::clicked, this, [this] { BTNOpenClick(); });

    // The Run button and the guide link.
    BTNRun = new QPushButton(ActRun->icon(), ActRun->text(), OptionGrpBox);
    BTNRun->setObjectName(QStringLiteral("BTNRun"));
    BTNRun->setFixedSize(142, 50);
    BTNRun->setIconSize({24, 24});
    BTNRun->setCursor(Qt::PointingHandCursor);
    const QColor runColour = ColourOf(state_.ProductRow.ToolbarGradientStop, this);
    BTNRun->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                       "font-size: 11pt; border: 1px solid %2; border-radius: 4px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: #b9b9e6; color: #f0f0f0; }")
            .arg(runColour.name(), runColour.darker(130).name(), runColour.lighter(110).name()));
    connect(BTNRun, &QPushButton::clicked, ActRun, &QAction::trigger);
    connect(ActRun, &QAction::changed, BTNRun, [this] { BTNRun->setText(ActRun->text()); });
    LGuid = new TUrlLabel(OptionGrpBox);
    LGuid->setObjectName(QStringLiteral("LGuid"));
    LGuid->SetCaption(QStringLiteral("操作指南"));
    LGuid->hide();
    connect(LGuid, &TUrlLabel::Activated, this, [this] { LGuidClick(); });

    auto* runColumn = new QVBoxLayout;
    runColumn->setSpacing(2);
    runColumn->addWidget(BTNRun);
    runColumn->addWidget(LGuid, 0, Qt::AlignHCenter);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(GBOutPut);
    bottom->addStretch(1);
    bottom->addLayout(runColumn);
    layout->addLayout(bottom);
    layout->addStretch(1);
    return OptionGrpBox;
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
    for (QGroupBox* target : {FileGrpList, OptionGrpBox, GBOutPut, GBProcess, GBOPass, GBNPass})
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
    if (running_) PanelProcess->raise();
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
    hooks_.OpenUrl(QUrl(Q(state_.ProductRow.HomePage[slot])));
}

void TFrmMetadata::ActUpdateExecute() {
    const int slot = infobatch::LanguageSlot(state_.LanguageIndex);
    hooks_.OpenUrl(QUrl(Q(state_.ProductRow.ProductPage[slot])));
}

void TFrmMetadata::LGuidClick() {
    hooks_.OpenUrl(HelpPageUrl());
}

void TFrmMetadata::ActAboutExecute() {
    ShowHelpPanel(2);
    if (state_.LanguageIndex > 0) {
        (void)infobatch::ApplyLanguage(state_, about_->DescribeTexts(),
                                       state_.LanguageFileNames[1]);
    }
    about_->SetProductTexts(state_.ProductRow, state_.LanguageIndex, applicationTitle_);
    about_->exec();
}

bool TFrmMetadata::IsAcceptedExtension(const std::string& path) const {
    return infobatch::IsAcceptedExtension(path, state_.ProductRow.Extensions);
}

void TFrmMetadata::ActAddExecute() {
    ShowHelpPanel(2);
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

void TFrmMetadata::AddOnePath(const std::string& path, const std::string& password,
                              QStringList& refused) {
    const infobatch::TAddResult result = model_->AddFileRow(path, password, state_.LanguageIndex);
    if (result.Outcome == infobatch::TAddOutcome::Refused) {
        refused << QStringLiteral("%1: %2").arg(Q(infobatch::DisplayPath(path)), Q(result.Reason));
    }
    UpdateCheckAllImage();
}

void TFrmMetadata::ReportRefused(const QStringList& refused) {
    if (refused.isEmpty()) return;
    ReportError(LocalText("以下文件无法添加：", "These files could not be added:") +
                QStringLiteral("\n\n") + refused.join(QLatin1Char('\n')));
}

void TFrmMetadata::SyncSelection() {
    infobatch::TFileList& list = model_->List();
    const QItemSelectionModel* selection = VTS->selectionModel();
    for (int row = 0; row < model_->rowCount(); ++row) {
        list.SetSelected(static_cast<std::size_t>(row), selection->isRowSelected(row));
    }
    const QModelIndex current = VTS->currentIndex();
    list.SetFocus(current.isValid() ? std::optional<std::size_t>(current.row()) : std::nullopt);
}

void TFrmMetadata::ActDeleteExecute() {
    ShowHelpPanel(2);
    if (running_) return;
    SyncSelection();
    if (model_->List().SelectedCount() > 0) {
        model_->List().RemoveSelected();
        model_->Refresh();
    }
    UpdateCheckAllImage();
}

void TFrmMetadata::ActClearExecute() {
    ShowHelpPanel(2);
    if (running_) return;
    model_->List().Clear();
    model_->Refresh();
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
    if (running_) return false;
    const QModelIndex current = VTS->currentIndex();
    infobatch::TFileList& list = model_->List();
    list.SetFocus(current.isValid() ? std::optional<std::size_t>(current.row()) : std::nullopt);
    const infobatch::TFileList* sourceList = source == VTS ? &list : nullptr;
    return list.CanDrop(sourceList,
                        targetRow >= 0 ? std::optional<std::size_t>(targetRow) : std::nullopt);
}

void TFrmMetadata::VTSDragDrop(int targetRow) {
    if (running_ || targetRow < 0) return;
    SyncSelection();
    infobatch::TFileList& list = model_->List();
    std::vector<infobatch::TRowId> moved;
    for (const infobatch::TFileRow& row : list.Rows()) {
        if (row.Selected) moved.push_back(row.Id);
    }
    if (!list.MoveSelectedBefore(static_cast<std::size_t>(targetRow))) return;
    model_->Refresh();
    // The moved rows stay selected.
    QItemSelection selection;
    for (infobatch::TRowId id : moved) {
        if (const auto row = list.IndexOf(id)) {
            const int at = static_cast<int>(*row);
            selection.select(model_->index(at, 0), model_->index(at, ColumnCount - 1));
        }
    }
    VTS->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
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
}

void TFrmMetadata::English1Click(QAction* item) {
    infobatch::TLanguageMenuItem clicked;
    clicked.Tag = item->data().toInt();
    clicked.Checked = item == checkedLanguageItem_;
    const infobatch::TMenuClickResult result = infobatch::English1Click(
        state_, clicked, DescribeTexts(),
        [this](const infobatch::TProductTexts& texts) { ApplyProductTexts(texts); });
    if (result.CheckItem) checkedLanguageItem_ = item;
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

// The run.

void TFrmMetadata::UpdateCommandStates() {
    for (QAction* action : {ActAdd, ActDelete, ActClear, ActRun}) {
        action->setEnabled(!running_);
    }
    BTNRun->setEnabled(!running_);
    model_->SetLocked(running_);
    VTS->setDragEnabled(!running_);
}

void TFrmMetadata::ActRunExecute() {
    ShowHelpPanel(2);
    if (running_) return;
    if (const int refusal = infobatch::RunRefusalMessage(model_->List()); refusal != 0) {
        ShowWarning(Message(static_cast<std::size_t>(refusal)));
        return;
    }
    if (AskQuestion(Message(4), 1) != AnswerYes) return;

    running_ = true;
    stopAfterCurrent_ = false;
    UpdateCommandStates();
    PanelProcess->show();
    PanelProcess->raise();
    cursor_.emplace(infobatch::PlanRun(model_->List()), hooks_.Job);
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

    // The boxes are read afresh for every file.
    infobatch::TInfoValues values;
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        values.*entries[i].Value = entryBoxes_[i]->text().toStdString();
    // The cursor's Run touches nothing the window changes while it runs.
    jobWatcher_.setFuture(QtConcurrent::run(
        [cursor = &*cursor_, item = *step->Item, values] { return cursor->Run(item, values); }));
}

void TFrmMetadata::JobDone() {
    if (!running_) return;
    const infobatch::TRowStatus status =
        cursor_->Finish(jobWatcher_.result(), state_.LanguageIndex);
    model_->SetStatus(status.Id, status.StatusText, status.Reason);
    PbrPreview->setValue(cursor_->ProgressAfter());
    emit JobFinished(PbrPreview->value());
    StartNextJob();
}

void TFrmMetadata::EndRun() {
    running_ = false;
    UpdateCommandStates();
    PanelProcess->hide();
    PbrPreview->setValue(0);
    LabFName->clear();
    LabFName->setToolTip(QString());
    cursor_.reset();
    emit RunFinished();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

void TFrmMetadata::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        if (stopAfterCurrent_) return;
        if (AskQuestion(LocalText("正在处理文件。要在当前文件完成后停止并关闭窗口吗？",
                                  "Files are being processed. Stop after the current file and "
                                  "close the window?"),
                        2) == AnswerYes) {
            stopAfterCurrent_ = true;
            closeAfterRun_ = true;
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
