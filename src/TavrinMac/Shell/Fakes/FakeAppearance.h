// FakeAppearance.h - light or dark as the test sets it; setDark() tells the subscriber. Main thread.
#pragma once

#include "TavrinMac/Shell/Appearance.h"

namespace TavrinMac {

class FakeAppearance final : public Appearance {
public:
    bool isDark() const override { return m_dark; }
    void setOnChange(std::function<void()> callback) override { m_onChange = std::move(callback); }

    void setDark(bool dark)
    {
        if (dark == m_dark)
            return;
        m_dark = dark;
        if (m_onChange)
            m_onChange();
    }

private:
    bool m_dark = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
