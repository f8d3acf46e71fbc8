// DeleteConfirmation.h - "Delete this recording?" before a dictation is deleted, from a history row's
// menu or the transcript detail: "Delete" or the cancelling choice, in a message box opened with
// open() so nothing waits on it.
#pragma once

#include <QMessageBox>

#include <functional>

class QWidget;

namespace TavrinMac {

struct DeleteConfirmation {
    // Opens the box over `parent`; it deletes itself once closed, after calling `onDelete` for
    // "Delete" and `onCancel` for any other way out.
    static QMessageBox* open(QWidget* parent, std::function<void()> onDelete, std::function<void()> onCancel);
};

} // namespace TavrinMac
