// The reference: a bare Qt Widgets window of the program's size, with nothing in it, and the
// same start-up report as the program.
#include <QApplication>
#include <QWidget>

#include "app/startup_report.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    new corvane::startup::StartupReport(application);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}
