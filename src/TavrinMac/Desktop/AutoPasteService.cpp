// AutoPasteService.cpp - target resolution, activation wait, flattening and the paste keystroke.
#include "TavrinMac/Desktop/AutoPasteService.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/Race.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Desktop/Workspace/Accessibility.h"
#include "Platform/Desktop/Paste/KeyInjector.h"
#include "Platform/Desktop/Paste/PasteShortcut.h"
#include "Platform/Desktop/Paste/Pasteboard.h"
#include "Platform/Desktop/Workspace/Workspace.h"
#include "Platform/Foundation/Invariant.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"

#include <vector>

namespace TavrinMac {

using Platform::Desktop::PasteShortcut;
using Platform::Desktop::RunningApplication;
namespace ElementRole = Platform::Desktop::ElementRole;

namespace {

    // Same window when both are known, else the same process.
    bool isSameApplication(const RunningApplication& a, const RunningApplication& b)
    {
        if (a.window != 0 && b.window != 0)
            return a.window == b.window;
        // An identifier of 0 counts as unknown, so two unknown processes do not match.
        return a.processIdentifier != 0 && a.processIdentifier == b.processIdentifier;
    }

    // Wraps the shot in a Task, because race takes a vector of tasks.
    Platform::Async::Task<bool> awaitNotice(Platform::Async::OneShot<bool> notice)
    {
        bool activated = co_await notice;
        co_return activated;
    }

} // namespace

std::shared_ptr<AutoPasteService> AutoPasteService::create(Environment environment)
{
    // Shared ownership is required: deliver passes weak_from_this() to the restore task, and that
    // is empty for an object no shared_ptr owns.
    return std::shared_ptr<AutoPasteService>(new AutoPasteService(std::move(environment)));
}

AutoPasteService::AutoPasteService(Environment environment)
    : m_loop(environment.loop)
    , m_workspace(environment.workspace)
    , m_notifications(environment.notifications)
    , m_accessibility(environment.accessibility)
    , m_keyInjector(environment.keyInjector)
    , m_pasteboard(environment.pasteboard)
    , m_settings(environment.settings)
    , m_isInputAccessGranted(std::move(environment.isInputAccessGranted))
    , m_isSecureInputActive(std::move(environment.isSecureInputActive))
{
}

AutoPasteService::~AutoPasteService() = default;

// Remembers the last application other than this one, which resolvePasteTarget uses while this one
// is in front. A second call does nothing.
void AutoPasteService::startTrackingFrontmostApplication()
{
    if (m_isTracking)
        return;
    m_isTracking = true;
    const std::int64_t self = Platform::Desktop::Workspace::currentProcessIdentifier();
    // Seeds the record with what is in front now; otherwise nothing would be known until the next
    // activation.
    if (auto front = m_workspace.frontmostApplication(); front && front->processIdentifier != self)
        m_lastExternalApplication = front;
    // The callback holds a plain this pointer, so the subscription kept in m_tracking must not
    // outlive the service.
    m_tracking = m_notifications.observeActivation([this, self](const RunningApplication& application) {
        if (application.processIdentifier != self)
            m_lastExternalApplication = application;
    });
}

// Prefers the application in front, or the last external one while this application is in front,
// but only if it still runs and its focused element takes input. In other cases the candidate
// comes back unchanged, and that may be empty.
std::optional<RunningApplication> AutoPasteService::resolvePasteTarget(std::optional<RunningApplication> candidate)
{
    const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
    if (!front)
        return candidate;
    const std::int64_t self = Platform::Desktop::Workspace::currentProcessIdentifier();
    RunningApplication considered = *front;
    if (front->processIdentifier == self) {
        if (!m_lastExternalApplication)
            return candidate;
        considered = *m_lastExternalApplication;
    }
    // The accessibility query comes last, since it may take up to its time-out and the cheaper
    // checks often settle the matter.
    if (considered.processIdentifier != self && !m_workspace.isTerminated(considered)
        && classifyFocusedElement(considered.processIdentifier, PasteShortcut::isTerminal(considered))
            != FocusedInputKind::none)
        return considered;
    return candidate;
}

FocusedInputKind AutoPasteService::classifyFocusedElement(std::int64_t processIdentifier, bool isTerminal)
{
    // Without a known process there is nothing to ask; none makes resolvePasteTarget keep its
    // candidate.
    if (processIdentifier <= 0)
        return FocusedInputKind::none;
    const auto element
        = m_accessibility.focusedElement(processIdentifier, Platform::Desktop::Accessibility::defaultTimeout);
    if (!element)
        return FocusedInputKind::none;
    return classifyElement(*element, isTerminal);
}

FocusedInputKind AutoPasteService::classifyElement(const Platform::Desktop::FocusedElement& element, bool isTerminal)
{
    const std::string& role = element.role;
    if (role == ElementRole::textField || role == ElementRole::comboBox || role == ElementRole::searchField)
        return FocusedInputKind::singleLine;
    // A line break pasted into a terminal can run a command, so its text area is treated as a
    // single line.
    if (role == ElementRole::textArea)
        return isTerminal ? FocusedInputKind::singleLine : FocusedInputKind::multiLine;
    // An unfamiliar role whose value can be set is taken as the stricter case, a single line, so
    // paragraph breaks are flattened.
    return element.valueSettable ? FocusedInputKind::singleLine : FocusedInputKind::none;
}

// The text must already be on the pasteboard, because deliver writes it there only when flattening
// changed it. Missing access and secure input are refused before anything is activated or written.
// Then, where windows cannot be activated or activation cannot be observed, the keystroke goes to
// whatever has the focus and the target is ignored; elsewhere the target must be active first.
// Both routes end in deliver.
Platform::Async::Task<AutoPasteService::PasteResult> AutoPasteService::paste(
    std::string text, std::optional<RunningApplication> target)
{
    TAVRIN_INVARIANT(m_loop.isMainThread(), "AutoPasteService::paste: not on the main thread");
    // A missing injector or a missing access check counts as not granted, whereas a missing
    // secure-input check below counts as inactive.
    if (!m_keyInjector || !m_isInputAccessGranted || !m_isInputAccessGranted())
        co_return PasteResult::accessibilityNotGranted;
    if (m_isSecureInputActive && m_isSecureInputActive())
        co_return PasteResult::secureInputActive;

    if (!m_workspace.canActivate() || !m_workspace.canObserveActivation()) {
        // The compositor routes the keystroke to the focused window, which we cannot see; the
        // accessibility bus may still tell whose it is and what has the focus there.
        const auto focused = m_accessibility.focusedApplication(Platform::Desktop::Accessibility::defaultTimeout);
        // If the accessibility bus gives no answer, the defaults of Delivery apply.
        Delivery delivery;
        if (focused) {
            delivery.terminal = focused->isTerminal;
            if (focused->isTerminal)
                delivery.shortcut = PasteShortcut::forTerminalNamed(focused->name);
            delivery.singleLine
                = classifyElement(focused->element, focused->isTerminal) == FocusedInputKind::singleLine;
        }
        co_return deliver(text, delivery, PasteResult::pastedIntoFocusedApplication);
    }
    // Never type into a window nobody chose.
    if (!target)
        co_return PasteResult::targetAppNotActivatable;
    // A target that is already active skips the wait, as no new activation may ever be announced
    // for it.
    if (!m_workspace.isActive(*target)) {
        if (m_workspace.isTerminated(*target))
            co_return PasteResult::targetAppNotActivatable;
        Platform::Async::Task<bool> waiting = waitForActivation(*target);
        const bool activated = co_await waiting;
        if (!activated)
            co_return PasteResult::targetAppNotActivatable;
    }
    Delivery delivery;
    delivery.terminal = PasteShortcut::isTerminal(*target);
    delivery.shortcut = PasteShortcut::forApplication(*target);
    // Asked only when it matters: the query may take up to its time-out.
    delivery.singleLine = !delivery.terminal && text.find("\n\n") != std::string::npos
        && classifyFocusedElement(target->processIdentifier, false) == FocusedInputKind::singleLine;
    co_return deliver(text, delivery, PasteResult::success);
}

// Two sides race: the activation notice, and a poll that also notices an active target when no
// notice comes. The poll carries the deadline, so it is the side that ends a fruitless wait.
Platform::Async::Task<bool> AutoPasteService::waitForActivation(RunningApplication target)
{
    Platform::Async::OneShot<bool> notice;
    // Subscribed before asking, so an activation right after the request is not missed.
    WorkspaceNotificationCenter::Observation observation
        = m_notifications.observeActivation([notice, target](const RunningApplication& application) {
              if (isSameApplication(application, target))
                  notice.complete(true);
          });
    // Nothing waits on the shot yet, so leaving here without completing it strands no task.
    if (!m_workspace.activate(target))
        co_return false;
    std::vector<Platform::Async::Task<bool>> sides;
    sides.push_back(awaitNotice(notice));
    sides.push_back(pollUntilActive(target));
    Platform::Async::Task<bool> racing = Platform::Async::race(std::move(sides));
    const bool activated = co_await racing;
    // The notice side waits on the shot alone; this lets it end.
    notice.complete(false);
    co_return activated;
}

Platform::Async::Task<bool> AutoPasteService::pollUntilActive(RunningApplication target)
{
    const auto& clocks = m_loop.clocks();
    // Measured on the monotonic clock, so setting the system time neither shortens nor stretches
    // the wait.
    const Platform::Async::Duration deadline = clocks.monotonicNow() + activationTimeout;
    while (clocks.monotonicNow() < deadline) {
        if (m_workspace.isActive(target))
            co_return true;
        // A sleep that reports false ends the poll; carrying on could loop without a pause.
        const bool slept = co_await Platform::Async::sleepFor(m_loop, activationPollInterval);
        if (!slept)
            co_return false;
    }
    co_return false;
}

// Flattens the text as the destination needs, swaps it onto the pasteboard only if that changed
// it, and sends the paste shortcut. The full text is put back at once if the keystroke fails,
// otherwise after a delay.
AutoPasteService::PasteResult AutoPasteService::deliver(
    const std::string& text, Delivery delivery, PasteResult onSuccess)
{
    const bool terminal = delivery.terminal;
    std::string pasted = text;
    // Terminals lose every line break, single-line fields only the paragraph breaks: "a\n\nb\nc"
    // becomes "a b c" in the first case and "a b\nc" in the second.
    if (terminal)
        pasted = flattenLineBreaks(text);
    else if (delivery.singleLine)
        pasted = flattenParagraphs(text);
    const bool replaced = pasted != text;
    std::int64_t noted = 0;
    if (replaced) {
        m_pasteboard.clearContents();
        m_pasteboard.setString(pasted);
        // Read after the service's own two writes, so that a different count later means somebody
        // else has changed the contents.
        noted = m_pasteboard.changeCount();
    }
    // Terminals differ in which selection their paste key reads: both hold the text.
    if (terminal)
        m_pasteboard.setSelectionString(pasted);
    const PasteShortcut& shortcut = delivery.shortcut;
    if (!m_keyInjector->postKeystroke(shortcut.key, shortcut.modifiers)) {
        // Nothing was pasted: leave the whole dictation for the user to paste.
        if (replaced) {
            m_pasteboard.clearContents();
            m_pasteboard.setString(text);
        }
        return PasteResult::targetAppNotActivatable;
    }
    // The application reads the pasteboard in its own time after the keystroke, so restoring right
    // away could make it paste the unflattened text.
    if (replaced)
        Platform::Async::startTask(m_loop, weak_from_this(), restoreAfterDelay(text, noted));
    return onSuccess;
}

// The text is taken by value because this coroutine goes on after deliver has returned and the
// caller's string may be gone.
Platform::Async::Task<void> AutoPasteService::restoreAfterDelay(std::string text, std::int64_t notedChangeCount)
{
    co_await Platform::Async::sleepFor(m_loop, restoreDelay);
    // Somebody else's newer contents win.
    if (m_pasteboard.changeCount() != notedChangeCount)
        co_return;
    m_pasteboard.clearContents();
    m_pasteboard.setString(text);
}

void AutoPasteService::openAccessibilitySettings() { m_settings.open(); }

// Replaces each pair of line feeds, from left to right, with one space: three give a space and a
// line feed, four give two spaces. A lone line feed stays, and so does "\r\n\r\n", which has no
// two line feeds side by side.
std::string AutoPasteService::flattenParagraphs(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
            result += ' ';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Flattens paragraphs first, so that "a\n\nb" gives one space and not two; each break still left
// then becomes one space.
std::string AutoPasteService::flattenLineBreaks(std::string_view text)
{
    const std::string paragraphs = flattenParagraphs(text);
    std::string result;
    result.reserve(paragraphs.size());
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const char c = paragraphs[i];
        // Tested before the lone characters, as "\r\n" would otherwise give two spaces.
        if (c == '\r' && i + 1 < paragraphs.size() && paragraphs[i + 1] == '\n') {
            result += ' ';
            ++i;
        } else if (c == '\r' || c == '\n') {
            result += ' ';
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace TavrinMac
