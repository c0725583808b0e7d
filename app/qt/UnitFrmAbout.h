#pragma once

// The About window: product name, version, home page and e-mail links.

#include <QDialog>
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
    // Product name, version and the two links for `language`.
    void SetProductTexts(const infobatch::TPub_System& product, int32_t language,
                         const QString& applicationTitle);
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
