// PasteTargetHelper.cpp - another application to paste into; it reports what it received.
//
//   PasteTargetHelper line-edit <file>   a focused single-line field
//   PasteTargetHelper text-edit <file>   a focused multi-line text area
// After every change the widget's whole text is written to <file> (replaced atomically). Runs
// until killed.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>

#include <cstring>
#include <memory>

namespace {

void report(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    std::unique_ptr<QWidget> widget;
    if (std::strcmp(argv[1], "line-edit") == 0) {
        auto* field = new QLineEdit;
        QObject::connect(field, &QLineEdit::textChanged, [path](const QString& text) { report(path, text); });
        widget.reset(field);
    } else if (std::strcmp(argv[1], "text-edit") == 0) {
        auto* area = new QPlainTextEdit;
        QObject::connect(area, &QPlainTextEdit::textChanged, [path, area] { report(path, area->toPlainText()); });
        widget.reset(area);
    } else {
        return 2;
    }
    widget->show();
    widget->activateWindow();
    widget->setFocus();
    return app.exec();
}
