// The reference: a bare Qt Widgets window of the same size, with nothing in it.
#include <QApplication>
#include <QWidget>

#include "first_frame_probe.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    corvane::startup::FirstFrameProbe probe;
    application.installEventFilter(&probe);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}
