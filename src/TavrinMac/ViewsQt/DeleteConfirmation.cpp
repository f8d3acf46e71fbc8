// DeleteConfirmation.cpp - the message box that asks before a dictation is deleted.
#include "TavrinMac/ViewsQt/DeleteConfirmation.h"

#include "TavrinMac/ViewsQt/PaneText.h"

#include <QPushButton>

namespace TavrinMac {

QMessageBox* DeleteConfirmation::open(QWidget* parent, std::function<void()> onDelete, std::function<void()> onCancel)
{
    auto* box = new QMessageBox(QMessageBox::Warning, PaneText::localizedText("Delete this recording?"),
        PaneText::localizedText("Delete this recording?"), QMessageBox::NoButton, parent);
    box->setInformativeText(PaneText::localizedText("This cannot be undone."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(PaneText::localizedText("Delete"), QMessageBox::DestructiveRole);
    box->addButton(PaneText::localizedText("Cancel"), QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::finished, box,
        [box, confirm, onDelete = std::move(onDelete), onCancel = std::move(onCancel)] {
            if (box->clickedButton() == confirm)
                onDelete();
            else
                onCancel();
        });
    box->open();
    return box;
}

} // namespace TavrinMac
