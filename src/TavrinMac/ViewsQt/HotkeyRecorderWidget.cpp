// HotkeyRecorderWidget.cpp - the hotkey recorder's widgets over its behaviour.
#include "TavrinMac/ViewsQt/HotkeyRecorderWidget.h"

#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/Views/HotkeyRecorderView.h"
#include "TavrinMac/ViewsQt/PaneText.h"
#include "TavrinMac/ViewsQt/ShortcutCaptureView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

HotkeyRecorderWidget::HotkeyRecorderWidget(
    HotkeyRecorderView& recorder, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_recorder(recorder)
    , m_design(design)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = new ShortcutCaptureView(recorder.capture());
    m_field->setAccessibleName(QStringLiteral("Hotkey"));
    m_field->setMinimumHeight(28);
    auto* fieldLayout = new QHBoxLayout(m_field);
    fieldLayout->setContentsMargins(10, 4, 10, 4);
    m_binding = PaneText::label(design, {}, TypeScale::monoStrong, ink);
    fieldLayout->addWidget(m_binding);
    row->addWidget(m_field, 1);
    m_changeButton = new QPushButton;
    row->addWidget(m_changeButton);
    // Without the field (hidden until it listens) the button keeps its own width.
    row->addStretch(0);
    column->addLayout(row);

    m_hint = PaneText::label(design, {}, metaFont, inkSecondary);
    m_rejection = PaneText::label(design, {}, metaFont, errorText);
    m_access = PaneText::label(design, {}, metaFont, inkSecondary);
    m_accessButton = new QPushButton;
    column->addWidget(m_hint);
    column->addWidget(m_rejection);
    column->addWidget(m_access);
    column->addWidget(m_accessButton, 0, Qt::AlignLeft);

    connect(m_changeButton, &QPushButton::clicked, this, [this] {
        m_recorder.toggleCapture();
        refresh();
        if (m_recorder.isCapturing())
            m_field->setFocus(Qt::OtherFocusReason);
    });
    connect(m_accessButton, &QPushButton::clicked, this, [this] { m_recorder.openAccessSettings(); });
    recorder.setOnChange([this] { refresh(); });
    refresh();
}

HotkeyRecorderWidget::~HotkeyRecorderWidget() { m_recorder.setOnChange({}); }

QString HotkeyRecorderWidget::bindingText() const { return m_binding->text(); }

QString HotkeyRecorderWidget::rejectionShown() const
{
    return m_rejection->isHidden() ? QString() : m_rejection->text();
}

void HotkeyRecorderWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_recorder.appear();
}

void HotkeyRecorderWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_recorder.disappear();
}

void HotkeyRecorderWidget::setShowsIdleBinding(bool shows)
{
    m_showsIdleBinding = shows;
    refresh();
}

void HotkeyRecorderWidget::refresh()
{
    m_binding->setText(PaneText::qt(m_recorder.bindingLabel()));
    m_field->setHidden(!m_showsIdleBinding && !m_recorder.isCapturing());
    m_changeButton->setText(PaneText::qt(m_recorder.buttonTitle()));
    const auto show = [](QLabel* label, const std::optional<std::string>& text) {
        label->setText(text ? PaneText::qt(*text) : QString());
        label->setHidden(!text);
    };
    show(m_hint, m_recorder.hint());
    show(m_rejection, m_recorder.rejectionText());
    const std::optional<std::string> access = m_recorder.accessText();
    show(m_access, access);
    m_accessButton->setText(PaneText::qt(m_recorder.accessButtonTitle()));
    m_accessButton->setHidden(!access);
}

} // namespace TavrinMac
