// PaneText.cpp - the panes' labels and section headers.
#include "TavrinMac/ViewsQt/PaneText.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QLabel>
#include <QPalette>

namespace TavrinMac::PaneText {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString localizedText(std::string_view key) { return qt(Platform::Foundation::localized(key)); }

void restyle(QLabel& label, const DesignEnvironment& design, const FontToken& font, const DynamicColor& color)
{
    label.setFont(design.font(font));
    design.follow(label, QStringLiteral("text"), [&label, &design, color] {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, design.color(color));
        label.setPalette(palette);
    });
}

QLabel* label(const DesignEnvironment& design, const QString& text, const FontToken& font, const DynamicColor& color,
    QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setWordWrap(true);
    result->setTextFormat(Qt::PlainText);
    restyle(*result, design, font, color);
    return result;
}

QLabel* sectionHeader(const DesignEnvironment& design, const std::string& title, QWidget* parent)
{
    return label(design, qt(title).toUpper(), DesignTokenAliases::captionFont, DesignTokenAliases::inkTertiary, parent);
}

} // namespace TavrinMac::PaneText
