// PasteTargetHelper.cpp - another application to paste into; it reports what it received.
//
//   PasteTargetHelper line-edit <file>   a focused single-line field
//   PasteTargetHelper text-edit <file>   a focused multi-line text area
//   PasteTargetHelper terminal <file>    a terminal stand-in named "qterminal": pastes on Ctrl+Shift+V
//                                        only, every other key is swallowed
// After every change the widget's whole text is written to <file> (replaced atomically). Runs
// until killed.
#include <QApplication>
#include <QKeyEvent>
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

// Like a terminal, Ctrl+V is no paste here.
class TerminalStandIn final : public QPlainTextEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_V && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
            paste();
        event->accept();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "terminal") == 0)
        QCoreApplication::setApplicationName("qterminal");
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
    } else if (std::strcmp(argv[1], "terminal") == 0) {
        auto* terminal = new TerminalStandIn;
        QObject::connect(
            terminal, &QPlainTextEdit::textChanged, [path, terminal] { report(path, terminal->toPlainText()); });
        widget.reset(terminal);
    } else {
        return 2;
    }
    widget->show();
    widget->activateWindow();
    widget->setFocus();
    return app.exec();
}
