// DesktopQtHelper.cpp - another application for the desktop tests to look at or paste into.
//
//   DesktopQtHelper clipboard <text>   takes the clipboard with <text> and keeps it
//   DesktopQtHelper line-edit          shows a focused single-line field
//   DesktopQtHelper text-edit          shows a focused multi-line text area
// Prints "ready" on stdout once set up; runs until killed.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    std::unique_ptr<QWidget> widget;
    if (std::strcmp(argv[1], "clipboard") == 0 && argc == 3) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[2]));
    } else if (std::strcmp(argv[1], "line-edit") == 0) {
        widget = std::make_unique<QLineEdit>();
    } else if (std::strcmp(argv[1], "text-edit") == 0) {
        widget = std::make_unique<QPlainTextEdit>();
    } else {
        return 2;
    }
    if (widget) {
        widget->show();
        widget->activateWindow();
        widget->setFocus();
    }
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
