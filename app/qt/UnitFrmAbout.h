#pragma once

// The About window: product name, version, and the home page and e-mail links where the
// program has such addresses.

#include <QDialog>
#include <QUrl>
#include <functional>

#include "UPub_Declare.h"
#include "UPub_SetActiveLanguage.h"

class QFrame;
class QLabel;
class QPushButton;

namespace infobatch::qt {

class TUrlLabel;

class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget* parent = nullptr);

    // The window's description for ApplyLanguage.
    infobatch::TWindowTexts DescribeTexts();
    // The texts of `language` before any language file is applied.
    void SetBuiltInTexts(int32_t language);
    // Product name, version and the two links for `language`. Without a home page the first
    // link leads to the bundled `guide` instead; a link with nowhere to go is hidden with its
    // label.
    void SetProductTexts(const infobatch::TPub_System& product, int32_t language,
                         const QString& applicationTitle, const QUrl& guide = {});
    // Where the links are opened.
    std::function<void(const QUrl&)> OpenUrl;

    void BTNCloseClick() { accept(); }

private:
    QLabel* Image1;
    QLabel* LabSoftName;
    QLabel* LabVer;
    QLabel* LabHome;
    TUrlLabel* RzURLLabel4;
    QLabel* LabMail;
    TUrlLabel* RzURLLabel1;
    QFrame* Bevel1;
    QLabel* Label3;
    QPushButton* BTNClose;
};

}  // namespace infobatch::qt
