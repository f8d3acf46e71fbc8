// QtSavePanel.h - asks where to save a file in a non-modal file dialog: the main loop keeps running while
// it is open (the dialog is opened, never run in a nested loop).
//
// Main thread. Each question opens its own dialog; a dialog still open when the panel is destroyed is
// closed, and its question answered as dismissed.
#pragma once

#include "TavrinMac/Rescue/SavePanel.h"

#include <QFileDialog>
#include <QPointer>

namespace TavrinMac {

class QtSavePanel final : public SavePanel {
public:
    // Dialogs open in `startFolder` (the home folder when empty).
    explicit QtSavePanel(std::filesystem::path startFolder = {});
    ~QtSavePanel() override;

    Platform::Async::Task<std::optional<std::filesystem::path>> chooseDestination(Request request) override;

    // The newest dialog still open, if any (tests answer it).
    QFileDialog* openDialog() const { return m_dialog; }

    // The chosen file with the type's extension added when it lacks it.
    static std::filesystem::path withExtension(std::filesystem::path chosen, const std::string& extension);

private:
    std::filesystem::path m_startFolder;
    QPointer<QFileDialog> m_dialog;
};

} // namespace TavrinMac
