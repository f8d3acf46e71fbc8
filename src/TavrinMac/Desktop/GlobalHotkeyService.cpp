// GlobalHotkeyService.cpp - binding choice, raw events to machine events, the deadline task.
#include "TavrinMac/Desktop/GlobalHotkeyService.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Async/Timing.h"
#include "Platform/Desktop/Input/InputObserver.h"
#include "Platform/Desktop/Keys/InputEvent.h"
#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Desktop/Workspace/Workspace.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Preferences.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace TavrinMac {

using namespace Platform::Desktop;
using Machine = HotkeyStateMachine;

namespace {

    constexpr std::string_view bindingKindKey = "hotkeyBindingKind";
    constexpr std::string_view keyCodeKey = "hotkeyKeyCode";
    constexpr std::string_view modifiersKey = "hotkeyModifiers";

    constexpr std::array<VirtualKey, 20> allFunctionKeyCodes = {
        KeyCode::f1,
        KeyCode::f2,
        KeyCode::f3,
        KeyCode::f4,
        KeyCode::f5,
        KeyCode::f6,
        KeyCode::f7,
        KeyCode::f8,
        KeyCode::f9,
        KeyCode::f10,
        KeyCode::f11,
        KeyCode::f12,
        KeyCode::f13,
        KeyCode::f14,
        KeyCode::f15,
        KeyCode::f16,
        KeyCode::f17,
        KeyCode::f18,
        KeyCode::f19,
        KeyCode::f20,
    };

    constexpr std::array<VirtualKey, 8> allowedSingleModifierKeys = {
        KeyCode::rightCommand,
        KeyCode::command,
        KeyCode::shift,
        KeyCode::option,
        KeyCode::control,
        KeyCode::rightShift,
        KeyCode::rightOption,
        KeyCode::rightControl,
    };

    bool isAllowedSingleModifier(VirtualKey key)
    {
        return std::find(allowedSingleModifierKeys.begin(), allowedSingleModifierKeys.end(), key)
            != allowedSingleModifierKeys.end();
    }

} // namespace

GlobalHotkeyService::BindingChoice GlobalHotkeyService::chooseBinding(
    const std::optional<HotkeyBinding>& stored, bool accessGranted)
{
    if (!stored)
        return { accessGranted ? HotkeyBinding::modifier(defaultModifierKeyCode) : fallbackChord, false };
    if (stored->isChord() || (accessGranted && isAllowedSingleModifier(stored->keyCode)))
        return { *stored, false };
    // Without input access (or with a key no backend can watch) the stored key cannot be honoured.
    return { fallbackChord, true };
}

std::span<const VirtualKey> GlobalHotkeyService::functionKeyCodes() { return allFunctionKeyCodes; }

const std::set<VirtualKey>& GlobalHotkeyService::functionFlagKeyCodes()
{
    static const std::set<VirtualKey> codes = [] {
        std::set<VirtualKey> all(allFunctionKeyCodes.begin(), allFunctionKeyCodes.end());
        all.insert({ KeyCode::upArrow, KeyCode::downArrow, KeyCode::leftArrow, KeyCode::rightArrow, KeyCode::home,
            KeyCode::end, KeyCode::pageUp, KeyCode::pageDown, KeyCode::forwardDelete, KeyCode::insert });
        return all;
    }();
    return codes;
}

std::span<const VirtualKey> GlobalHotkeyService::allowedSingleModifiers() { return allowedSingleModifierKeys; }

std::shared_ptr<GlobalHotkeyService> GlobalHotkeyService::create(Environment environment)
{
    return std::shared_ptr<GlobalHotkeyService>(new GlobalHotkeyService(std::move(environment)));
}

GlobalHotkeyService::GlobalHotkeyService(Environment environment)
    : m_loop(environment.loop)
    , m_preferences(environment.preferences)
    , m_inputObserver(environment.inputObserver)
    , m_hotKeys(environment.hotKeys)
    , m_workspace(environment.workspace)
    , m_notifications(environment.notifications)
    , m_isInputAccessGranted(std::move(environment.isInputAccessGranted))
{
    m_machine.armDelay = armDelay;
    m_machine.tapThreshold = tapThreshold;
    m_machine.maxRecordingDuration = maxRecordingDuration;
    m_effectiveBinding.setOnChange([this](const HotkeyBinding&) { notifyChange(); });
    m_isAccessibilityTrusted.setOnChange([this](bool) { notifyChange(); });
    m_isDegraded.setOnChange([this](bool) { notifyChange(); });
    m_isAccessibilityTrusted.set(m_isInputAccessGranted && m_isInputAccessGranted());
    const BindingChoice choice = chooseBinding(loadBinding(m_preferences), isAccessibilityTrusted());
    m_effectiveBinding.set(choice.binding);
    m_isDegraded.set(choice.degraded);
}

GlobalHotkeyService::~GlobalHotkeyService()
{
    // Backend callbacks must not reach a destroyed service.
    stop();
}

void GlobalHotkeyService::setOnIntent(std::function<void(const Intent&)> onIntent) { m_onIntent = std::move(onIntent); }
void GlobalHotkeyService::setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

void GlobalHotkeyService::notifyChange()
{
    if (m_onChange)
        m_onChange();
}

Machine::Seconds GlobalHotkeyService::now() const
{
    return m_loop.clocks().wallNow().time_since_epoch() - Platform::Async::referenceDateOffset;
}

void GlobalHotkeyService::start()
{
    TAVRIN_INVARIANT(m_loop.isMainThread(), "GlobalHotkeyService::start: not on the main thread");
    stop();
    setAccessibilityTrusted(m_isInputAccessGranted && m_isInputAccessGranted());

    const BindingChoice choice = chooseBinding(loadBinding(m_preferences), isAccessibilityTrusted());
    HotkeyBinding inForce = choice.binding;
    bool degraded = choice.degraded;
    if (inForce.isModifier()) {
        setEffectiveBinding(inForce);
        if (!startObserver()) {
            setAccessibilityTrusted(false);
            inForce = fallbackChord;
            degraded = true;
        }
    }
    if (inForce.isChord())
        registerChord(inForce);
    setEffectiveBinding(inForce);
    setDegraded(degraded);

    if (std::holds_alternative<Machine::Idle>(m_machine.state)) {
        m_machine.armDelay = inForce.isModifier() ? Machine::Seconds(armDelay) : Machine::Seconds::zero();
        m_machine.tapThreshold = tapThreshold;
        m_machine.maxRecordingDuration = maxRecordingDuration;
        m_machine.state = Machine::Idle {};
    }
    installWorkspaceObservers();
    updateDeadline();
}

void GlobalHotkeyService::stop()
{
    m_deadlineTask.cancel();
    m_deadlineTask = {};
    m_scheduledDeadline.reset();
    m_pendingTargetApp.reset();
    if (m_observing && m_inputObserver)
        m_inputObserver->stop();
    m_observing = false;
    if (m_chordId)
        m_hotKeys.unregisterChord(*m_chordId);
    m_chordId.reset();
    m_chordStatus.reset();
    m_wakeObservation.reset();
    m_activationObservation.reset();
}

void GlobalHotkeyService::registerChord(const HotkeyBinding& chord)
{
    std::weak_ptr<GlobalHotkeyService> weak = weak_from_this();
    // Only Shift, Control, Alt and Super exist for a chord here; anything else in a stored value is dropped.
    const ModifierFlags modifiers = chord.modifiers & Keyboard::supportedModifiers;
    const HotKeyRegistration registration = m_hotKeys.registerChord(chord.keyCode, modifiers, [weak](bool pressed) {
        if (std::shared_ptr<GlobalHotkeyService> self = weak.lock())
            self->handleHotKey(pressed);
    });
    m_chordStatus = registration.status;
    if (registration.status == HotKeyStatus::registered)
        m_chordId = registration.id;
}

bool GlobalHotkeyService::startObserver()
{
    if (!m_inputObserver)
        return false;
    m_observing = m_inputObserver->start([weak = weak_from_this()](const InputEvent& event) {
        if (std::shared_ptr<GlobalHotkeyService> self = weak.lock())
            self->handleInputEvent(event);
    });
    return m_observing;
}

void GlobalHotkeyService::installWorkspaceObservers()
{
    std::weak_ptr<GlobalHotkeyService> weak = weak_from_this();
    m_wakeObservation = m_notifications.observeWake([weak] {
        if (std::shared_ptr<GlobalHotkeyService> self = weak.lock())
            self->start();
    });
    // A backend whose reader stopped (device gone, connection lost) is brought back when the user
    // switches applications.
    m_activationObservation = m_notifications.observeActivation([weak](const RunningApplication&) {
        std::shared_ptr<GlobalHotkeyService> self = weak.lock();
        if (self && self->m_observing && self->m_inputObserver && !self->m_inputObserver->isRunning())
            self->m_observing = self->startObserver();
    });
}

bool GlobalHotkeyService::isKeyInvolved() const
{
    return std::holds_alternative<Machine::Pressed>(m_machine.state)
        || std::holds_alternative<Machine::PressedCapturing>(m_machine.state)
        || std::holds_alternative<Machine::StopPending>(m_machine.state);
}

void GlobalHotkeyService::handleInputEvent(const InputEvent& event)
{
    TAVRIN_INVARIANT(m_loop.isMainThread(), "GlobalHotkeyService: input event off the main thread");
    using Type = InputEvent::Type;
    switch (event.type) {
    case Type::leftMouseDown:
    case Type::rightMouseDown:
    case Type::otherMouseDown:
    case Type::keyDown:
    case Type::scrollWheel:
        if (!isKeyInvolved())
            return;
        feed(Machine::Event::otherInput);
        break;
    case Type::flagsChanged:
        if (effectiveBinding().isChord())
            return;
        if (event.keyCode != effectiveBinding().keyCode) {
            if (!isKeyInvolved())
                return;
            feed(Machine::Event::otherInput);
        } else if (event.flags & Keyboard::deviceFlagBit(effectiveBinding().keyCode)) {
            press();
        } else {
            feed(Machine::Event::keyUp);
        }
        break;
    case Type::keyUp:
        return;
    }
    updateDeadline();
}

void GlobalHotkeyService::handleHotKey(bool pressed)
{
    TAVRIN_INVARIANT(m_loop.isMainThread(), "GlobalHotkeyService: hot key event off the main thread");
    if (pressed)
        press();
    else
        feed(Machine::Event::keyUp);
    updateDeadline();
}

void GlobalHotkeyService::press()
{
    m_pendingTargetApp = m_workspace.frontmostApplication();
    feed(Machine::Event::keyDown);
}

void GlobalHotkeyService::feed(Machine::Event event)
{
    if (const std::optional<Machine::Action> action = m_machine.handle(event, now()))
        perform(*action);
}

void GlobalHotkeyService::perform(Machine::Action action)
{
    switch (action) {
    case Machine::Action::start:
        if (m_onIntent)
            m_onIntent(Intent::startRecording(m_pendingTargetApp));
        return;
    case Machine::Action::stop:
        m_pendingTargetApp.reset();
        if (m_onIntent)
            m_onIntent(Intent::stopRecording());
        return;
    case Machine::Action::cancel:
        m_pendingTargetApp.reset();
        if (m_onIntent)
            m_onIntent(Intent::cancelRecording());
        return;
    }
}

void GlobalHotkeyService::updateDeadline()
{
    std::optional<Machine::Seconds> wanted;
    if (const auto* pressed = std::get_if<Machine::Pressed>(&m_machine.state))
        wanted = pressed->downAt + m_machine.armDelay;
    else if (const auto* capturing = std::get_if<Machine::PressedCapturing>(&m_machine.state))
        wanted = capturing->captureStartedAt + m_machine.maxRecordingDuration;
    else if (const auto* latched = std::get_if<Machine::Latched>(&m_machine.state))
        wanted = latched->captureStartedAt + m_machine.maxRecordingDuration;
    else if (const auto* pending = std::get_if<Machine::StopPending>(&m_machine.state))
        wanted = pending->captureStartedAt + m_machine.maxRecordingDuration;
    else if (const auto* broken = std::get_if<Machine::StopPendingBroken>(&m_machine.state))
        wanted = broken->captureStartedAt + m_machine.maxRecordingDuration;

    if (!wanted && !m_scheduledDeadline)
        return;
    if (wanted && m_scheduledDeadline == wanted)
        return;
    m_deadlineTask.cancel();
    m_deadlineTask = {};
    m_scheduledDeadline = wanted;
    if (wanted)
        m_deadlineTask = Platform::Async::startTask(m_loop, weak_from_this(), deliverDeadline(*wanted));
}

Platform::Async::Task<void> GlobalHotkeyService::deliverDeadline(Machine::Seconds deadline)
{
    // Rounded up so that the event never arrives a hair before its due time.
    const auto delay
        = std::chrono::ceil<Platform::Async::Duration>(std::max(deadline - now(), Machine::Seconds::zero()));
    co_await Platform::Async::sleepFor(m_loop, delay);
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    if (self.isCancelled())
        co_return;
    m_scheduledDeadline.reset();
    feed(Machine::Event::deadline);
    updateDeadline();
}

void GlobalHotkeyService::resetToIdle()
{
    if (std::holds_alternative<Machine::Idle>(m_machine.state))
        return;
    m_machine.state = Machine::Idle {};
    m_pendingTargetApp.reset();
    updateDeadline();
}

std::optional<GlobalHotkeyService::BindingRejection> GlobalHotkeyService::validate(const HotkeyBinding& binding) const
{
    if (binding.isChord()) {
        if (binding.modifiers & ModifierFlag::command)
            return BindingRejection::commandInChord;
        if (binding.modifiers & ModifierFlag::function)
            return BindingRejection::fnInChord;
        if (binding.modifiers != 0)
            return std::nullopt;
        const auto functionKeys = functionKeyCodes();
        if (std::find(functionKeys.begin(), functionKeys.end(), binding.keyCode) != functionKeys.end())
            return std::nullopt;
        return BindingRejection::bareKeyWithoutModifier;
    }
    if (!isAllowedSingleModifier(binding.keyCode))
        return BindingRejection::unsupportedModifier;
    if (!isAccessibilityTrusted())
        return BindingRejection::modifierNeedsAccessibility;
    return std::nullopt;
}

void GlobalHotkeyService::saveBinding(Platform::Foundation::Preferences& preferences, const HotkeyBinding& binding)
{
    preferences.setString(bindingKindKey, binding.isModifier() ? "modifier" : "chord");
    preferences.setInteger(keyCodeKey, binding.keyCode);
    preferences.setInteger(modifiersKey, binding.isModifier() ? 0 : static_cast<std::int64_t>(binding.modifiers));
}

std::optional<HotkeyBinding> GlobalHotkeyService::loadBinding(const Platform::Foundation::Preferences& preferences)
{
    const std::optional<std::int64_t> storedKeyCode = preferences.integer(keyCodeKey);
    const std::int64_t keyCode = storedKeyCode.value_or(0);
    const std::optional<std::string> kind = preferences.string(bindingKindKey);
    // A negative value is taken as no modifiers.
    const std::int64_t modifiers = std::max<std::int64_t>(preferences.integer(modifiersKey).value_or(0), 0);
    // Key code 0 is the A key: saveBinding marks such a chord by its kind and its modifiers, so a stored
    // 0 without both means nothing is stored.
    const bool storedAChord = storedKeyCode == 0 && kind == "chord" && modifiers != 0;
    if ((keyCode <= 0 && !storedAChord) || keyCode > 65535)
        return std::nullopt;
    const auto key = static_cast<VirtualKey>(keyCode);
    if (kind == "modifier")
        return HotkeyBinding::modifier(key);
    return HotkeyBinding::chord(key, static_cast<ModifierFlags>(modifiers));
}

} // namespace TavrinMac
