// PaneHeader.cpp - the header's layout.
#include "TavrinMac/App/PaneHeader.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>

namespace TavrinMac {

PaneHeader::PaneHeader(const char* title, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    m_title = new QLabel(QString::fromStdString(Platform::Foundation::localized(title)), this);
    m_title->setFont(design.font(TypeScale::title));
    QLabel* label = m_title;
    design.follow(*m_title, QStringLiteral("ink"), [label, &design] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(design.color(Palette::ink).name()));
    });
    layout->addWidget(m_title);
    layout->addStretch(1);
}

QString PaneHeader::title() const { return m_title->text(); }

} // namespace TavrinMac
