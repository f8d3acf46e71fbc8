// FloatingBarContentModel.cpp - the bar's texts, rows and size wish per session state, and its actions.
#include "TavrinMac/Shell/FloatingBarContentModel.h"

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Preferences.h"
#include "TavrinMac/Desktop/DesktopTexts.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Rescue/RescueAudio.h"
#include "TavrinMac/Shell/WindowOpener.h"

namespace TavrinMac {

using Platform::Foundation::localized;
using PasteResult = AutoPasteService::PasteResult;
using Kind = RecordingState::Kind;

namespace {

    Platform::Async::Task<void> saveKeptAudio(std::shared_ptr<MacRecordingCoordinator> coordinator, SavePanel& panel,
        Platform::Async::WorkQueue& diskQueue, Platform::Async::WallTime now)
    {
        if (!coordinator->rescueAudio())
            co_return;
        // What the bar showed when the user asked; a later dictation must not be touched by this answer.
        const RecordingState shownState = coordinator->state();
        const RescueAudio kept = *coordinator->rescueAudio();
        Platform::Async::Task<RescueAudio::SaveOutcome> saving = kept.save(now, panel, diskQueue);
        const RescueAudio::SaveOutcome outcome = co_await saving;
        const bool stillShown = coordinator->state() == shownState && coordinator->rescueAudio()
            && coordinator->rescueAudio()->buffers == kept.buffers;
        if (!stillShown)
            co_return;
        switch (outcome.kind) {
        case RescueAudio::SaveOutcome::Kind::saved:
            coordinator->resetRescueAudio();
            coordinator->setState(RecordingState::idle());
            break;
        case RescueAudio::SaveOutcome::Kind::cancelled:
            break;
        case RescueAudio::SaveOutcome::Kind::failed:
            coordinator->setState(RecordingState::error(RecordingError::rescueSaveFailed(outcome.errorDescription)));
            break;
        }
    }

} // namespace

FloatingBarContentModel::FloatingBarContentModel(Environment environment)
    : m_environment(std::move(environment))
{
}

std::optional<std::string> FloatingBarContentModel::pasteNotice(std::optional<PasteResult> pasteResult)
{
    if (!pasteResult)
        return std::nullopt;
    switch (*pasteResult) {
    case PasteResult::accessibilityNotGranted:
        return localized(DesktopTexts::pasteNoticeInputAccessMissing);
    case PasteResult::secureInputActive:
        return localized("Copied — paste manually (secure field)");
    case PasteResult::targetAppNotActivatable:
        return localized("Copied — couldn't reactivate target app");
    case PasteResult::success:
    case PasteResult::pastedIntoFocusedApplication:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> FloatingBarContentModel::pastedCaption(
    std::optional<PasteResult> pasteResult, const std::optional<std::string>& targetName)
{
    if (pasteResult == PasteResult::pastedIntoFocusedApplication)
        return localized(DesktopTexts::pastedIntoFocusedWindow);
    if (pasteResult != PasteResult::success)
        return std::nullopt;
    if (targetName && !targetName->empty())
        return localized("Pasted into %@", { *targetName });
    return localized("Pasted");
}

std::string FloatingBarContentModel::errorText(const RecordingError& error)
{
    if (error.kind() == RecordingError::Kind::modelMissing)
        return error.message() + localized(modelCatalogTail);
    return error.message();
}

std::optional<std::string> FloatingBarContentModel::targetName() const
{
    const auto& target = m_environment.coordinator->activeTargetApplication();
    if (!target)
        return std::nullopt;
    if (m_environment.applicationName) {
        if (std::optional<std::string> name = m_environment.applicationName(*target); name && !name->empty())
            return name;
    }
    if (!target->bundleIdentifier.empty())
        return target->bundleIdentifier;
    return std::nullopt;
}

std::optional<std::string> FloatingBarContentModel::pasteNotice() const
{
    return pasteNotice(m_environment.coordinator->lastPasteResult());
}

std::optional<std::string> FloatingBarContentModel::pastedCaption() const
{
    return pastedCaption(m_environment.coordinator->lastPasteResult(), targetName());
}

bool FloatingBarContentModel::livePreviewEnabled() const
{
    return m_environment.preferences.flag(livePreviewKey).value_or(false);
}

bool FloatingBarContentModel::shouldExpand() const
{
    const MacRecordingCoordinator& coordinator = *m_environment.coordinator;
    switch (coordinator.state().kind()) {
    case Kind::idle:
        return false;
    case Kind::recording:
    case Kind::processing:
        return livePreviewEnabled()
            && !(coordinator.finalizedTranscriptionText().empty() && coordinator.volatileTranscriptionText().empty());
    case Kind::done:
        return pasteNotice().has_value();
    case Kind::error:
        return true;
    }
    return false;
}

FloatingBarContentModel::MainRow FloatingBarContentModel::mainRow() const
{
    switch (m_environment.coordinator->state().kind()) {
    case Kind::idle:
        return MainRow::empty;
    case Kind::recording:
        return MainRow::recording;
    case Kind::processing:
        return MainRow::processing;
    case Kind::done:
        return MainRow::done;
    case Kind::error:
        return MainRow::error;
    }
    return MainRow::empty;
}

FloatingBarContentModel::MiddleSlot FloatingBarContentModel::middleSlot() const
{
    const MacRecordingCoordinator& coordinator = *m_environment.coordinator;
    if (coordinator.noticeMessage())
        return { MiddleSlot::Kind::notice, *coordinator.noticeMessage() };
    if (coordinator.statusMessage())
        return { MiddleSlot::Kind::status, *coordinator.statusMessage() };
    return { MiddleSlot::Kind::meter, {} };
}

std::string FloatingBarContentModel::doneAccessibilityLabel() const
{
    return pastedCaption().value_or(localized("Pasted"));
}

bool FloatingBarContentModel::showsSaveButton() const
{
    return m_environment.coordinator->state().kind() == Kind::error
        && m_environment.coordinator->rescueAudio().has_value();
}

FloatingBarContentModel::ExpandedLine FloatingBarContentModel::expandedLine() const
{
    const MacRecordingCoordinator& coordinator = *m_environment.coordinator;
    const RecordingState& state = coordinator.state();
    switch (state.kind()) {
    case Kind::done:
        return { ExpandedLine::Kind::pasteNotice, pasteNotice().value_or(std::string()), {}, {} };
    case Kind::error:
        if (state.error()->kind() == RecordingError::Kind::modelMissing)
            return { ExpandedLine::Kind::modelCatalogLink, errorText(*state.error()), {}, {} };
        return { ExpandedLine::Kind::errorMessage, errorText(*state.error()), {}, {} };
    case Kind::idle:
    case Kind::recording:
    case Kind::processing:
        break;
    }
    return { ExpandedLine::Kind::livePreview, {},
        AutoPasteService::flattenParagraphs(coordinator.finalizedTranscriptionText()),
        AutoPasteService::flattenParagraphs(coordinator.volatileTranscriptionText()) };
}

void FloatingBarContentModel::stopRecording()
{
    MacRecordingCoordinator& coordinator = *m_environment.coordinator;
    if (MacRecordingCoordinator::ModelContext context = coordinator.activeModelContext())
        coordinator.stopRecording(std::move(context));
}

void FloatingBarContentModel::openModelCatalogFromBar()
{
    if (m_environment.activateApplication)
        m_environment.activateApplication();
    m_environment.windowOpener.open(MainPane::models);
}

Platform::Async::Task<void> FloatingBarContentModel::saveRescueAudio(Platform::Async::WallTime now) const
{
    return saveKeptAudio(m_environment.coordinator, m_environment.savePanel, m_environment.diskQueue, now);
}

} // namespace TavrinMac
