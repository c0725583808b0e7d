// The About window: its texts in each language, its links, and what it keeps after a switch
// back to Chinese.

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "GuiFixture.h"
#include "UnitFrmAbout.h"
#include "WindowParts.h"

using infobatch::qt::TFrmAbout;
using infobatch::qt::TUrlLabel;
using infobatch::qt::testing::TWindowFixture;

namespace {

struct TAboutTexts {
    QString Caption, SoftName, Version, Home, HomeLink, HomeUrl, Mail, MailLink, MailUrl, Close;
    bool Modal = false;
    QSize Size;
};

// Runs the About command and reads the window while it is shown.
TAboutTexts ShowAbout(TWindowFixture& f, const std::function<void(TFrmAbout&)>& whileShown = {}) {
    TAboutTexts texts;
    TFrmAbout& about = f.Window->About();
    QTimer::singleShot(0, &about, [&] {
        auto label = [&about](const char* name) {
            return about.findChild<QLabel*>(QString::fromUtf8(name));
        };
        texts.Caption = about.windowTitle();
        texts.SoftName = label("LabSoftName")->text();
        texts.Version = label("LabVer")->text();
        texts.Home = label("LabHome")->text();
        texts.Mail = label("LabMail")->text();
        const auto* home = about.findChild<TUrlLabel*>("RzURLLabel4");
        const auto* mail = about.findChild<TUrlLabel*>("RzURLLabel1");
        texts.HomeLink = home->Caption();
        texts.HomeUrl = home->Url();
        texts.MailLink = mail->Caption();
        texts.MailUrl = mail->Url();
        texts.Close = about.findChild<QPushButton*>("BTNClose")->text();
        texts.Modal = about.isModal() && about.isVisible();
        texts.Size = about.size();
        if (whileShown) whileShown(about);
        about.findChild<QPushButton*>("BTNClose")->click();
    });
    f.Find<QAction>("ActAbout")->trigger();
    return texts;
}

}  // namespace

class FrmAboutTest : public QObject {
    Q_OBJECT

private slots:
    void englishTexts();
    void chineseTexts();
    void keepsEnglishAfterSwitchBack();
    void linksOpenTheirAddresses();
};

void FrmAboutTest::englishTexts() {
    TWindowFixture f("en_US.UTF-8");
    const TAboutTexts texts = ShowAbout(f);
    QCOMPARE(texts.Caption, QString("About"));
    QCOMPARE(texts.SoftName, QString("PDF Info Batch Editor"));
    QCOMPARE(texts.Version, QString("2.0.1"));
    QCOMPARE(texts.Home, QString("Home:"));
    QCOMPARE(texts.Mail, QString("E-mail:"));
    QCOMPARE(texts.Close, QString("Close"));
    QCOMPARE(texts.HomeLink, QString("https://infobatch.example.org/"));
    QCOMPARE(texts.HomeUrl, texts.HomeLink);
    QCOMPARE(texts.MailLink, QString("support@infobatch.example.org"));
    QCOMPARE(texts.MailUrl, QString("mailto:support@infobatch.example.org"));
    QVERIFY(texts.Modal);
    QCOMPARE(texts.Size, QSize(422, 237));
    QVERIFY(!f.Window->About().isVisible());
}

void FrmAboutTest::chineseTexts() {
    TWindowFixture f("zh_CN.UTF-8");
    f.Window->ShowHelpPanel(1);
    const TAboutTexts texts = ShowAbout(f);
    QCOMPARE(texts.Caption, QString::fromUtf8("关于"));
    QCOMPARE(texts.SoftName, QString::fromUtf8("PDF文档信息批量修改器"));
    QCOMPARE(texts.Home, QString::fromUtf8("主页:"));
    QCOMPARE(texts.Mail, QString::fromUtf8("邮件:"));
    QCOMPARE(texts.Close, QString::fromUtf8("关闭"));
    QCOMPARE(texts.MailUrl, QString("mailto:support@infobatch.example.org"));
    // About hides the getting-started panel first.
    QVERIFY(!f.Window->HelpPanelShown());
    // Chinese from the start writes no language files for it.
    QVERIFY(!QFileInfo::exists(f.LanguagePath()));
}

void FrmAboutTest::keepsEnglishAfterSwitchBack() {
    TWindowFixture f("en_US.UTF-8");
    ShowAbout(f);
    f.Find<QAction>("SimplifiedChinese1")->trigger();
    const TAboutTexts texts = ShowAbout(f);
    // The Chinese file is not applied to the About window: its labels stay as last shown.
    QCOMPARE(texts.Caption, QString("About"));
    QCOMPARE(texts.Home, QString("Home:"));
    QCOMPARE(texts.Close, QString("Close"));
    // The product name follows the language in use.
    QCOMPARE(texts.SoftName, QString::fromUtf8("PDF文档信息批量修改器"));
}

void FrmAboutTest::linksOpenTheirAddresses() {
    TWindowFixture f("en_US.UTF-8");
    ShowAbout(f, [](TFrmAbout& about) {
        emit about.findChild<TUrlLabel*>("RzURLLabel4")->linkActivated("link");
        emit about.findChild<TUrlLabel*>("RzURLLabel1")->linkActivated("link");
    });
    QCOMPARE(f.Record.Opened.size(), 2u);
    QCOMPARE(f.Record.Opened[0], QUrl("https://infobatch.example.org/"));
    QCOMPARE(f.Record.Opened[1], QUrl("mailto:support@infobatch.example.org"));
}

QTEST_MAIN(FrmAboutTest)
#include "FrmAboutTest.moc"
