// OnboardingMicrophoneStepWidget.cpp - the device rows over the microphone step.
#include "TavrinMac/OnboardingQt/OnboardingMicrophoneStepWidget.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"
#include "TavrinMac/ViewsQt/PaneLayout.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace TavrinMac {

using Platform::Foundation::localized;

namespace {
    const char* const microphoneUIDProperty = "uid";
}

OnboardingMicrophoneStepWidget::OnboardingMicrophoneStepWidget(
    const OnboardingEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_step(environment.preferences, environment.audioBackend)
{
    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 0, 24, 0, 16);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(24, 0, 24, 0);
    top->setSpacing(16);
    top->addWidget(
        new OnboardingStepHeading(environment.design, PaneText::qt(localized(OnboardingMicrophoneStep::title)),
            PaneText::qt(localized(OnboardingMicrophoneStep::subtitle))),
        1, Qt::AlignTop);
    m_refresh = new QPushButton(PaneText::qt(localized("Refresh")));
    m_refresh->setAccessibleName(m_refresh->text());
    top->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(top);

    QScrollArea* scroll = OnboardingParts::choiceList();
    m_list = scroll->widget();
    m_rows = qobject_cast<QVBoxLayout*>(m_list->layout());
    column->addWidget(scroll, 1);

    connect(m_refresh, &QPushButton::clicked, this, [this] { m_step.refreshDevices(); });
    m_step.setOnChange([this] { rebuild(); });
    rebuild();
}

OnboardingMicrophoneStepWidget::~OnboardingMicrophoneStepWidget() { m_step.setOnChange({}); }

QList<QAbstractButton*> OnboardingMicrophoneStepWidget::rows() const
{
    return m_list->findChildren<QAbstractButton*>(QStringLiteral("microphone"), Qt::FindDirectChildrenOnly);
}

void OnboardingMicrophoneStepWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_step.refreshDevices();
}

void OnboardingMicrophoneStepWidget::rebuild()
{
    PaneLayout::retireItems(*m_rows, 1);
    const auto addRow = [this](const QString& text, const std::string& uid) {
        QAbstractButton* row = OnboardingParts::choiceRow(m_environment.design, text, {}, uid == m_step.selectedUID());
        row->setParent(m_list);
        row->setObjectName(QStringLiteral("microphone"));
        row->setProperty(microphoneUIDProperty, PaneText::qt(uid));
        connect(row, &QAbstractButton::clicked, this, [this, uid] { m_step.selectDevice(uid); });
        m_rows->insertWidget(m_rows->count() - 1, row);
    };
    addRow(PaneText::qt(localized(OnboardingMicrophoneStep::systemDefaultTitle)),
        std::string(MacAudioCaptureService::defaultDeviceUID));
    for (const auto& device : m_step.devices())
        addRow(PaneText::qt(device.name), device.uid);
}

} // namespace TavrinMac
