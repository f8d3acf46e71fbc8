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

    // Makes a relay and installs it as `object`'s change callback; it emits while the relay exists,
    // the object's property as an int where the callback carries one, else 0.
    template <class Object> ChangeRelay* installRelay(Object& object, QObject* parent)
    {
        auto* relay = new ChangeRelay(parent);
        QPointer<ChangeRelay> guard(relay);
        if constexpr (requires { typename Object::Property; }) {
            object.setOnChange([guard](typename Object::Property property) {
                if (guard)
                    emit guard->changed(static_cast<int>(property));
            });
        } else {
            object.setOnChange([guard] {
                if (guard)
                    emit guard->changed(0);
            });
        }
        return relay;
    }

} // namespace

ChangeRelay* ChangeRelay::follow(MacRecordingCoordinator& coordinator, QObject* parent)
{
    return installRelay(coordinator, parent);
}

ChangeRelay* ChangeRelay::follow(EngineManager& engineManager, QObject* parent)
{
    return installRelay(engineManager, parent);
}

ChangeRelay* ChangeRelay::follow(MacAudioCaptureService& captureService, QObject* parent)
{
    return installRelay(captureService, parent);
}

ChangeRelay* ChangeRelay::follow(MenuBarIconModel& iconModel, QObject* parent)
{
    return installRelay(iconModel, parent);
}

ChangeRelay* ChangeRelay::follow(GlobalHotkeyService& hotkeyService, QObject* parent)
{
    return installRelay(hotkeyService, parent);
}

ChangeRelay* ChangeRelay::follow(GrainTiles& grainTiles, QObject* parent) { return installRelay(grainTiles, parent); }

ChangeRelay* ChangeRelay::follow(LastTranscriptZone& zone, QObject* parent) { return installRelay(zone, parent); }

ChangeRelay* ChangeRelay::follow(Appearance& appearance, QObject* parent) { return installRelay(appearance, parent); }

ChangeRelay* ChangeRelay::follow(AccessibilitySettings& accessibility, QObject* parent)
{
    return installRelay(accessibility, parent);
}

} // namespace TavrinMac
