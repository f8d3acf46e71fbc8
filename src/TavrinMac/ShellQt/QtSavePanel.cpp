// QtSavePanel.cpp - a save dialog opened without a nested event loop; its answer resumes the question.
#include "TavrinMac/ShellQt/QtSavePanel.h"

#include "Platform/Async/OneShot.h"
#include "TavrinMac/Rescue/UniqueFileName.h"

#include <QDir>
#include <QFileDialog>

namespace TavrinMac {

using Destination = std::optional<std::filesystem::path>;

QtSavePanel::QtSavePanel(std::filesystem::path startFolder)
    : m_startFolder(std::move(startFolder))
{
}

QtSavePanel::~QtSavePanel()
{
    if (m_dialog)
        m_dialog->reject();
}

std::filesystem::path QtSavePanel::withExtension(std::filesystem::path chosen, const std::string& extension)
{
    if (extension.empty() || chosen.extension() == "." + extension)
        return chosen;
    chosen += "." + extension;
    return chosen;
}

Platform::Async::Task<Destination> QtSavePanel::chooseDestination(Request request)
{
    Platform::Async::OneShot<Destination> answer;
    auto* dialog = new QFileDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the same on every desktop, and it never runs a loop of its own.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    const QString extension = QString::fromStdString(request.contentType.filenameExtension);
    if (!extension.isEmpty()) {
        dialog->setDefaultSuffix(extension);
        dialog->setNameFilter(QStringLiteral("*.") + extension);
    }
    // In the home folder, not wherever the process was started from.
    const std::filesystem::path folder
        = m_startFolder.empty() ? std::filesystem::path(QDir::homePath().toStdString()) : m_startFolder;
    dialog->setDirectory(QString::fromStdString(folder.string()));
    // Never suggest a name that is there already: confirming it would replace an earlier file.
    dialog->selectFile(QString::fromStdString(uniqueFileName(folder, request.suggestedName)));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer, extension](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            answer.complete(std::nullopt);
            return;
        }
        answer.complete(withExtension(std::filesystem::path(files.first().toStdString()), extension.toStdString()));
    });
    m_dialog = dialog;
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    Destination chosen = co_await answer;
    co_return chosen;
}

} // namespace TavrinMac
