// PaletteAppearance.h - light or dark as the desktop's palette says: dark when the application palette's
// window colour is dark; followed when the palette changes.
//
// Main thread, with the QApplication in place.
#pragma once

#include "TavrinMac/Shell/Appearance.h"

#include <QObject>

namespace TavrinMac {

class PaletteAppearance final : public QObject, public Appearance {
public:
    PaletteAppearance();
    ~PaletteAppearance() override;

    bool isDark() const override { return m_isDark; }
    void setOnChange(std::function<void()> callback) override { m_onChange = std::move(callback); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool paletteIsDark();

    bool m_isDark = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
