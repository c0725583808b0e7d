/*
 * Builds the About dialog and fills its texts in three layers. The constructor lays out the icon,
 * name, version, two link rows, a note and Close, then sets the Chinese built-in texts.
 * SetBuiltInTexts replaces those for a language, and DescribeTexts exposes the labels and the
 * button so that a language file can overwrite their captions. SetProductTexts then sets the name,
 * version and links from the product record. Link activations go to OpenUrl, and nothing opens
 * while that is unset.
 */
#include "UnitFrmAbout.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "WindowParts.h"
#include "WindowTexts.h"

namespace infobatch::qt {

// CustomizeWindowHint with these hints keeps the title, system menu and close button and drops the
// rest, such as maximize.
TFrmAbout::TFrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Image1(new QLabel(this)),
      LabSoftName(new QLabel(this)),
      LabVer(new QLabel(this)),
      LabHome(new QLabel(QStringLiteral("主页:"), this)),
      RzURLLabel4(new TUrlLabel(this)),
      LabMail(new QLabel(QStringLiteral("邮件:"), this)),
      RzURLLabel1(new TUrlLabel(this)),
      Bevel1(new QFrame(this)),
      Label3(new QLabel(this)),
      BTNClose(new QPushButton(QStringLiteral("关闭"), this)) {
    // DescribeTexts uses each label's object name as its key, so these names must stay as they
    // are.
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    setModal(true);
    // A white palette with auto-fill paints the whole dialog white, not only the widgets.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    Image1->setObjectName(QStringLiteral("Image1"));
    LabSoftName->setObjectName(QStringLiteral("LabSoftName"));
    LabVer->setObjectName(QStringLiteral("LabVer"));
    LabHome->setObjectName(QStringLiteral("LabHome"));
    RzURLLabel4->setObjectName(QStringLiteral("RzURLLabel4"));
    LabMail->setObjectName(QStringLiteral("LabMail"));
    RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Label3->setObjectName(QStringLiteral("Label3"));
    BTNClose->setObjectName(QStringLiteral("BTNClose"));

    // The icon is drawn at 32 pixels and the label fixed to that size, so the layout cannot
    // stretch it.
    Image1->setPixmap(QIcon(QStringLiteral(":/pictures/program.svg")).pixmap(32, 32));
    Image1->setFixedSize(32, 32);
    QFont bold = font();
    bold.setBold(true);
    // The product name is two points larger than the dialog font.
    bold.setPointSize(bold.pointSize() + 2);
    LabSoftName->setFont(bold);
    LabSoftName->setWordWrap(true);
    QFont boldVersion = font();
    boldVersion.setBold(true);
    LabVer->setFont(boldVersion);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Raised);
    QFont italic = font();
    italic.setItalic(true);
    // The note is set at 90 percent of the dialog's point size.
    italic.setPointSizeF(italic.pointSizeF() * 0.9);
    Label3->setFont(italic);
    Label3->setWordWrap(true);
    Label3->setStyleSheet(QStringLiteral("color: #606060;"));
    BTNClose->setFixedWidth(80);

    auto* links = new QGridLayout;
    links->setHorizontalSpacing(8);
    links->addWidget(LabHome, 0, 0);
    links->addWidget(RzURLLabel4, 0, 1);
    links->addWidget(LabMail, 1, 0);
    links->addWidget(RzURLLabel1, 1, 1);
    // Only the link column stretches, so the "Home:" and "E-mail:" labels stay narrow.
    links->setColumnStretch(1, 1);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(LabSoftName);
    text->addWidget(LabVer);
    text->addSpacing(6);
    text->addLayout(links);
    text->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label3, 1);
    bottom->addWidget(BTNClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 16, 12);
    layout->addLayout(top, 1);
    layout->addWidget(Bevel1);
    layout->addLayout(bottom);
    // The size is fixed, so long names and notes wrap inside their labels instead of growing the
    // dialog.
    setFixedSize(422, 237);
    // The dialog starts in Chinese until the owner calls SetBuiltInTexts for another language.
    SetBuiltInTexts(infobatch::LanguageChinese);

    connect(BTNClose, &QPushButton::clicked, this, &TFrmAbout::BTNCloseClick);
    // Both links share one handler that passes the activated address to OpenUrl.
    for (TUrlLabel* link : {RzURLLabel4, RzURLLabel1}) {
        connect(link, &TUrlLabel::Activated, this, [this](const QString& url) {
            if (OpenUrl) OpenUrl(QUrl(url));
        });
    }
}

infobatch::TWindowTexts TFrmAbout::DescribeTexts() {
    using infobatch::TComponentKind;
    infobatch::TWindowTexts window;
    window.Name = "FrmAbout";
    window.SetCaption = [this](const std::string& text) { setWindowTitle(Q(text)); };
    // Makes one Label entry whose setter writes straight into the given QLabel.
    auto label = [](QLabel* target) {
        infobatch::TComponentTexts texts;
        texts.Name = target->objectName().toStdString();
        texts.Kind = TComponentKind::Label;
        texts.SetCaption = [target](const std::string& text) { target->setText(Q(text)); };
        return texts;
    };
    // Image1, Bevel1 and the two links are left out, so a language file cannot change them.
    window.Components.push_back(label(LabSoftName));
    window.Components.push_back(label(LabVer));
    window.Components.push_back(label(LabHome));
    window.Components.push_back(label(LabMail));
    window.Components.push_back(label(Label3));
    infobatch::TComponentTexts close;
    // The name is written here directly and matches the object name set in the constructor.
    close.Name = "BTNClose";
    close.Kind = TComponentKind::PushButton;
    close.SetCaption = [this](const std::string& text) { BTNClose->setText(Q(text)); };
    window.Components.push_back(std::move(close));
    return window;
}

void TFrmAbout::SetBuiltInTexts(int32_t language) {
    setWindowTitle(InLanguage(language, "关于", "About"));
    LabHome->setText(InLanguage(language, "主页:", "Home:"));
    LabMail->setText(InLanguage(language, "邮件:", "E-mail:"));
    BTNClose->setText(InLanguage(language, "关闭", "Close"));
    Label3->setText(InLanguage(language, "免费软件：批量修改PDF文档信息。",
                               "Freeware: batch edits of PDF document information."));
}

void TFrmAbout::SetProductTexts(const infobatch::TPub_System& product, int32_t language,
                                const QString& applicationTitle, const QUrl& guide) {
    // Picks which of the product record's two entries, home page and e-mail, apply to this
    // language.
    const int slot = infobatch::LanguageSlot(language);
    LabSoftName->setText(applicationTitle);
    LabVer->setText(Q(product.Version));
    const QString home = Q(product.HomePage[slot]);
    if (!home.isEmpty()) {
        RzURLLabel4->SetUrl(home);
        RzURLLabel4->SetCaption(home);
    } else {
        // This runs after any language file is applied, so the guide caption replaces what that
        // file set for LabHome.
        LabHome->setText(InLanguage(language, "指南:", "Guide:"));
        RzURLLabel4->SetUrl(guide.toString());
        RzURLLabel4->SetCaption(InLanguage(language, "操作指南", "Operations Guide"));
    }
    // For example, no home page and an empty guide hide both the label and the link.
    const bool homeShown = !home.isEmpty() || !guide.isEmpty();
    LabHome->setVisible(homeShown);
    RzURLLabel4->setVisible(homeShown);
    const QString mail = Q(product.EMail[slot]);
    // The mailto: prefix makes the link open a mail program; an empty address leaves it empty and
    // hidden below.
    RzURLLabel1->SetUrl(mail.isEmpty() ? QString() : QStringLiteral("mailto:") + mail);
    RzURLLabel1->SetCaption(mail);
    LabMail->setVisible(!mail.isEmpty());
    RzURLLabel1->setVisible(!mail.isEmpty());
}

}  // namespace infobatch::qt
