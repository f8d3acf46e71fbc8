// KeycapRow.cpp - laying out the caps.
#include "TavrinMac/OnboardingQt/KeycapRow.h"

#include "TavrinMac/OnboardingQt/Keycap.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QHBoxLayout>

namespace TavrinMac {

KeycapRow::KeycapRow(const DesignEnvironment& design, bool small, QWidget* parent)
    : QWidget(parent)
    , m_design(design)
    , m_small(small)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeycapRow::setLabels(const std::vector<std::string>& labels)
{
    QStringList next;
    for (const std::string& label : labels)
        next.append(PaneText::qt(label));
    if (next == m_labels)
        return;
    m_labels = next;
    while (QLayoutItem* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& label : m_labels)
        m_row->addWidget(new Keycap(m_design, label, m_small, this));
    setAccessibleName(m_labels.join(QLatin1Char(' ')));
    updateGeometry();
}

QStringList KeycapRow::labels() const { return m_labels; }

} // namespace TavrinMac
