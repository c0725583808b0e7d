// The About window: its texts in each language, after switches too, and its links, which are
// only offered where the program has an address.

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <vector>

#include "GuiFixture.h"
#include "UnitFrmAbout.h"
#include "WindowParts.h"

using infobatch::qt::TFrmAbout;
using infobatch::qt::TUrlLabel;
using infobatch::qt::testing::TWindowFixture;

namespace {

// What ShowAbout reads from the About window while it is up; the flags stay false if the timer
// never ran.
struct TAboutTexts {
    QString Caption, SoftName, Version, Home, HomeLink, HomeUrl, Mail, Close, Footer;
    // A row counts as shown when either its caption label or its link label is visible.
    bool HomeShown = false, MailShown = false;
    // Modal is only set when the window is both modal and visible at the moment of reading.
    bool Modal = false;
    QSize Size;
};

// Runs the About command and reads the window while it is shown.
TAboutTexts ShowAbout(TWindowFixture& f) {
    TAboutTexts texts;
    TFrmAbout& about = f.Window->About();
    // The zero-delay timer, queued before the trigger below, fires from the next event loop, so
    // the reads happen while the window is shown; with about as its context, it is dropped if that
    // window is gone first.
    QTimer::singleShot(0, &about, [&] {
        auto label = [&about](const char* name) {
            return about.findChild<QLabel*>(QString::fromUtf8(name));
        };
        texts.Caption = about.windowTitle();
        texts.SoftName = label("LabSoftName")->text();
        texts.Version = label("LabVer")->text();
        texts.Home = label("LabHome")->text();
        texts.Mail = label("LabMail")->text();
        texts.Footer = label("Label3")->text();
        const auto* home = about.findChild<TUrlLabel*>("RzURLLabel4");
        texts.HomeLink = home->Caption();
        texts.HomeUrl = home->Url();
        texts.HomeShown = label("LabHome")->isVisible() || label("RzURLLabel4")->isVisible();
        texts.MailShown = label("LabMail")->isVisible() || label("RzURLLabel1")->isVisible();
        texts.Close = about.findChild<QPushButton*>("BTNClose")->text();
        texts.Modal = about.isModal() && about.isVisible();
        texts.Size = about.size();
        // Clicking Close ends the window, which lets the trigger call below return with texts
        // filled in.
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
    void followsTheLanguage();
    void linksWhereAddressesExist();
};

void FrmAboutTest::englishTexts() {
    TWindowFixture f("en_US.UTF-8");
    const TAboutTexts texts = ShowAbout(f);
    QCOMPARE(texts.Caption, QString("About"));
    QCOMPARE(texts.SoftName, QString("PDF Info Batch Editor"));
    QCOMPARE(texts.Version, QString("2.0.1"));
    QCOMPARE(texts.Close, QString("Close"));
    QCOMPARE(texts.Footer, QString("Freeware: batch edits of PDF document information."));
    // The program has no web site or mailbox: the first link leads to the bundled guide, and
    // there is no mail link.
    QVERIFY(texts.HomeShown);
    QCOMPARE(texts.Home, QString("Guide:"));
    QCOMPARE(texts.HomeLink, QString("Operations Guide"));
    // The guide is a local file, so only the end of its path is compared, whatever folder holds
    // it.
    QVERIFY(QUrl(texts.HomeUrl).toLocalFile().endsWith("docs/guide-en.html"));
    QVERIFY(!texts.MailShown);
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
    QCOMPARE(texts.Close, QString::fromUtf8("关闭"));
    QCOMPARE(texts.Footer, QString::fromUtf8("免费软件：批量修改PDF文档信息。"));
    QCOMPARE(texts.HomeLink, QString::fromUtf8("操作指南"));
    QVERIFY(QUrl(texts.HomeUrl).toLocalFile().endsWith("docs/guide-zh.html"));
    QVERIFY(!texts.MailShown);
    // About hides the getting-started panel first.
    QVERIFY(!f.Window->HelpPanelShown());
}

void FrmAboutTest::followsTheLanguage() {
    TWindowFixture f("en_US.UTF-8");
    // The window is shown once in English before the switch, so the later reads cover texts
    // changed on a window that already existed.
    ShowAbout(f);
    f.Find<QAction>("SimplifiedChinese1")->trigger();
    TAboutTexts texts = ShowAbout(f);
    QCOMPARE(texts.Caption, QString::fromUtf8("关于"));
    QCOMPARE(texts.Close, QString::fromUtf8("关闭"));
    QCOMPARE(texts.Footer, QString::fromUtf8("免费软件：批量修改PDF文档信息。"));
    QCOMPARE(texts.SoftName, QString::fromUtf8("PDF文档信息批量修改器"));
    // Switching back shows that the texts follow each change, not just the first one.
    f.Find<QAction>("English1")->trigger();
    texts = ShowAbout(f);
    QCOMPARE(texts.Caption, QString("About"));
    QCOMPARE(texts.Close, QString("Close"));
    QCOMPARE(texts.Footer, QString("Freeware: batch edits of PDF document information."));
}

void FrmAboutTest::linksWhereAddressesExist() {
    // A lone window on a changed copy of the product values, with no main window behind it.
    infobatch::TPub_System product = infobatch::ProductRowValues();
    // Each pair holds the Chinese value first and the English one second, as the English window
    // showing the "/en" address bears out; the Chinese mail address is empty.
    product.HomePage = {"https://home.invalid/zh", "https://home.invalid/en"};
    product.EMail = {"", "help@home.invalid"};
    TFrmAbout about;
    std::vector<QUrl> opened;
    // OpenUrl is replaced so that activating a link records the URL instead of opening it.
    about.OpenUrl = [&opened](const QUrl& url) { opened.push_back(url); };
    about.SetProductTexts(product, infobatch::LanguageEnglish, QStringLiteral("Title"));
    about.show();
    auto* home = about.findChild<TUrlLabel*>("RzURLLabel4");
    auto* mail = about.findChild<TUrlLabel*>("RzURLLabel1");
    QVERIFY(home->isVisible());
    QVERIFY(mail->isVisible());
    QCOMPARE(home->Caption(), QString("https://home.invalid/en"));
    // The emitted text is ignored: home opens its own address and mail gets a "mailto:" URL built
    // from the English address.
    emit home->linkActivated("link");
    emit mail->linkActivated("link");
    QCOMPARE(opened, std::vector<QUrl>(
                         {QUrl("https://home.invalid/en"), QUrl("mailto:help@home.invalid")}));
    // An address one language lacks is hidden in that language only.
    about.SetProductTexts(product, infobatch::LanguageChinese, QStringLiteral("Title"));
    QVERIFY(home->isVisible());
    // In Chinese the empty mail address hides both the link and its caption, while the home link
    // stays.
    QVERIFY(!mail->isVisible());
    QVERIFY(!about.findChild<QLabel*>("LabMail")->isVisible());
    // Neither a home page nor a guide: the row is hidden.
    product.HomePage = {"", ""};
    about.SetProductTexts(product, infobatch::LanguageEnglish, QStringLiteral("Title"));
    QVERIFY(!home->isVisible());
    QVERIFY(!about.findChild<QLabel*>("LabHome")->isVisible());
}

QTEST_MAIN(FrmAboutTest)
#include "FrmAboutTest.moc"
