// ChangeRelay.cpp - installs the relay as each core object's change callback.
#include "TavrinMac/ShellQt/ChangeRelay.h"

#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Shell/AccessibilitySettings.h"
#include "TavrinMac/Shell/Appearance.h"
#include "TavrinMac/Shell/GrainTiles.h"
#include "TavrinMac/Shell/LastTranscriptZone.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"

#include <QPointer>

namespace TavrinMac {

namespace {

    // Callbacks that emit through the relay while it exists.
    template <class Property> auto propertyEmitter(ChangeRelay* relay)
    {
        return [relay = QPointer<ChangeRelay>(relay)](Property property) {
            if (relay)
                emit relay->changed(static_cast<int>(property));
        };
    }

    auto plainEmitter(ChangeRelay* relay)
    {
        return [relay = QPointer<ChangeRelay>(relay)] {
            if (relay)
                emit relay->changed(0);
        };
    }

} // namespace

ChangeRelay* ChangeRelay::follow(MacRecordingCoordinator& coordinator, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    coordinator.setOnChange(propertyEmitter<MacRecordingCoordinator::Property>(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(EngineManager& engineManager, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    engineManager.setOnChange(propertyEmitter<EngineManager::Property>(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(MacAudioCaptureService& captureService, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    captureService.setOnChange(plainEmitter(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(MenuBarIconModel& iconModel, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    iconModel.setOnChange(plainEmitter(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(GlobalHotkeyService& hotkeyService, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    hotkeyService.setOnChange(plainEmitter(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(GrainTiles& grainTiles, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    grainTiles.setOnChange(plainEmitter(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(LastTranscriptZone& zone, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    zone.setOnChange(plainEmitter(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(Appearance& appearance, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    appearance.setOnChange(plainEmitter(relay));
    return relay;
}

ChangeRelay* ChangeRelay::follow(AccessibilitySettings& accessibility, QObject* parent)
{
    auto* relay = new ChangeRelay(parent);
    accessibility.setOnChange(plainEmitter(relay));
    return relay;
}

} // namespace TavrinMac
