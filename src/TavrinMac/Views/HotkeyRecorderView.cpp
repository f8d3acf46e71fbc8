// HotkeyRecorderView.cpp - capture, validation, saving and restarting the hotkey service.
#include "TavrinMac/Views/HotkeyRecorderView.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Views/HotkeyLabels.h"
#include "TavrinMac/Views/ViewsTexts.h"

namespace TavrinMac {

using Platform::Foundation::localized;
using Rejection = GlobalHotkeyService::BindingRejection;

HotkeyRecorderView::HotkeyRecorderView(Environment environment)
    : m_environment(std::move(environment))
{
    m_capture.setOnOutcome([this](const CaptureOutcome& outcome) { handleOutcome(outcome); });
}

void HotkeyRecorderView::changed()
{
    if (m_onChange)
        m_onChange();
}

void HotkeyRecorderView::setCapturing(bool capturing)
{
    m_isCapturing = capturing;
    m_capture.setCapturing(capturing);
}

void HotkeyRecorderView::endCapture()
{
    m_rejection.reset();
    setCapturing(false);
    m_environment.hotkeyService.start();
    changed();
}

void HotkeyRecorderView::toggleCapture()
{
    if (m_isCapturing) {
        endCapture();
        return;
    }
    m_rejection.reset();
    setCapturing(true);
    m_environment.hotkeyService.stop();
    changed();
}

void HotkeyRecorderView::handleOutcome(const CaptureOutcome& outcome)
{
    if (outcome.isCancelled()) {
        endCapture();
        return;
    }
    if (const auto rejection = m_environment.hotkeyService.validate(outcome.binding)) {
        // The service stays stopped and the field keeps listening.
        m_rejection = rejection;
        changed();
        return;
    }
    GlobalHotkeyService::saveBinding(m_environment.preferences, outcome.binding);
    m_environment.hotkeyService.start();
    m_rejection.reset();
    setCapturing(false);
    changed();
}

void HotkeyRecorderView::appear()
{
    const bool granted = m_environment.isInputAccessGranted ? m_environment.isInputAccessGranted() : false;
    if (granted != m_environment.hotkeyService.isAccessibilityTrusted()) {
        m_environment.hotkeyService.start();
        changed();
    }
}

void HotkeyRecorderView::disappear()
{
    if (m_isCapturing)
        endCapture();
}

void HotkeyRecorderView::openAccessSettings()
{
    if (m_environment.openAccessSettings)
        m_environment.openAccessSettings();
}

std::string HotkeyRecorderView::bindingLabel() const
{
    if (m_isCapturing)
        return localized("Press a key…");
    return HotkeyLabels::bindingLabel(m_environment.hotkeyService.effectiveBinding(), m_environment.keyboardLayout);
}

std::string HotkeyRecorderView::buttonTitle() const { return localized(m_isCapturing ? "Cancel" : "Change"); }

std::optional<std::string> HotkeyRecorderView::hint() const
{
    if (!m_isCapturing)
        return std::nullopt;
    return localized(ViewsTexts::recorderHint);
}

std::optional<std::string> HotkeyRecorderView::rejectionText() const
{
    if (!m_rejection)
        return std::nullopt;
    return rejectionText(*m_rejection);
}

std::string HotkeyRecorderView::rejectionText(Rejection rejection)
{
    switch (rejection) {
    case Rejection::commandInChord:
        return std::string(ViewsTexts::rejectionCommandInChord);
    case Rejection::fnInChord:
        return "Fn can't combine with other keys. Bind Fn alone instead.";
    case Rejection::bareKeyWithoutModifier:
        return "A bare key would type into your documents. Add a modifier, or use an F-key.";
    case Rejection::unsupportedModifier:
        return "This key can't be used as a hotkey.";
    case Rejection::modifierNeedsAccessibility:
        return std::string(ViewsTexts::rejectionModifierNeedsAccess);
    }
    return {};
}

std::optional<std::string> HotkeyRecorderView::accessText() const
{
    const GlobalHotkeyService& service = m_environment.hotkeyService;
    if (service.isAccessibilityTrusted())
        return std::nullopt;
    return localized(service.isDegraded() ? ViewsTexts::singleKeyPaused : ViewsTexts::singleKeyNeedsAccess);
}

std::string HotkeyRecorderView::accessButtonTitle() const { return localized(ViewsTexts::openSettings); }

} // namespace TavrinMac
