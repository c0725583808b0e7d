#include <QApplication>
#include <QIcon>

#include "UnitFrmMetadata.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("infobatch"));
    QApplication::setDesktopFileName(QStringLiteral("infobatch"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/program.svg")));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    QApplication::setFont(font);

    infobatch::qt::TFrmMetadata window(infobatch::TAppState::ForCurrentUser());
    window.show();
    return QApplication::exec();
}
