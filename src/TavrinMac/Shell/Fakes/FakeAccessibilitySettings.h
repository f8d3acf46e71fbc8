// FakeAccessibilitySettings.h - motion, contrast and transparency preferences as the test sets them;
// each setter tells the subscriber. Main thread.
#pragma once

#include "TavrinMac/Shell/AccessibilitySettings.h"

namespace TavrinMac {

class FakeAccessibilitySettings final : public AccessibilitySettings {
public:
    bool reduceMotion() const override { return m_reduceMotion; }
    bool increasedContrast() const override { return m_increasedContrast; }
    bool reduceTransparency() const override { return m_reduceTransparency; }
    void setOnChange(std::function<void()> callback) override { m_onChange = std::move(callback); }

    void setReduceMotion(bool value) { set(m_reduceMotion, value); }
    void setIncreasedContrast(bool value) { set(m_increasedContrast, value); }
    void setReduceTransparency(bool value) { set(m_reduceTransparency, value); }

private:
    void set(bool& field, bool value)
    {
        if (field == value)
            return;
        field = value;
        if (m_onChange)
            m_onChange();
    }

    bool m_reduceMotion = false;
    bool m_increasedContrast = false;
    bool m_reduceTransparency = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
