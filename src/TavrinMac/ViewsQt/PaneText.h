// PaneText.h - the labels and section headers the panes build, drawn with the design tokens.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"
#include "TavrinMac/Design/FontToken.h"

#include <QString>

#include <string>
#include <string_view>

class QLabel;
class QWidget;

namespace TavrinMac {

class DesignEnvironment;

namespace PaneText {

    QString qt(std::string_view text);
    // The user-facing text of `key` in the current language.
    QString localizedText(std::string_view key);
    // A wrapping label in the token's font and colour; the colour follows light and dark.
    QLabel* label(const DesignEnvironment& design, const QString& text, const FontToken& font,
        const DynamicColor& color, QWidget* parent = nullptr);
    void restyle(QLabel& label, const DesignEnvironment& design, const FontToken& font, const DynamicColor& color);
    // A section title in upper case, caption font, tertiary ink.
    QLabel* sectionHeader(const DesignEnvironment& design, const std::string& title, QWidget* parent = nullptr);

} // namespace PaneText

} // namespace TavrinMac
