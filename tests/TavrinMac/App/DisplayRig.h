// DisplayRig.h - a real desktop for the tavrin executable: the test's PulseAudio, a private Xvfb
// with openbox, a private session bus with the accessibility bus, fresh XDG folders in a temporary
// home, and the QCoreApplication that serves the test's side of the session bus.
//
// Build it before anything touches AT-SPI (the accessibility rig points this process's libatspi at
// the private bus). ready() is false when a part did not start; tests fail then, with that said.
#pragma once

#include "StatusNotifierWatcherRig.h"

#include "Support/Desktop/AccessibilityBusRig.h"
#include "Support/TestProcess.h"
#include "Support/Desktop/XvfbRig.h"
#include "Support/PulseAudioRig.h"
#include "Support/TemporaryFolder.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace Tavrin::Testing {

struct DisplayRig {
    Tavrin::Testing::PulseAudioRig pulse;
    Tavrin::Testing::XvfbRig xvfb;
    Tavrin::Testing::TestProcess windowManager;
    std::unique_ptr<Tavrin::Testing::AccessibilityBusRig> accessibility;
    Tavrin::Testing::TemporaryFolder home;
    int argc = 1;
    char name[16] = "display-test";
    char* argv[2] = { name, nullptr };
    std::unique_ptr<QCoreApplication> application;

    DisplayRig()
    {
        if (!xvfb.ok())
            return;
        windowManager = Tavrin::Testing::TestProcess({ "openbox" }, { { "DISPLAY", xvfb.display() } });
        accessibility = std::make_unique<Tavrin::Testing::AccessibilityBusRig>(xvfb.display());
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    bool ready() const { return xvfb.ok() && windowManager.started() && accessibility && accessibility->ready(); }
    std::string sessionBus() const { return accessibility->env().at("DBUS_SESSION_BUS_ADDRESS"); }

    std::filesystem::path preferencesFolder() const { return home.path() / "config/Tavrin"; }
    void setPreferences(const nlohmann::json& values)
    {
        std::filesystem::create_directories(preferencesFolder());
        std::ofstream(preferencesFolder() / "preferences.json") << values;
    }
    void setOnboardingCompleted(bool completed) { setPreferences({ { "hasCompletedMacOnboarding", completed } }); }
    // What the application last wrote; an empty object while the file is missing or partial.
    nlohmann::json preferences() const
    {
        std::ifstream in(preferencesFolder() / "preferences.json");
        nlohmann::json values = nlohmann::json::parse(in, nullptr, false);
        return values.is_object() ? values : nlohmann::json::object();
    }
    std::filesystem::path storeFile() const { return home.path() / "data/Tavrin/default.store"; }

    // Serves the session bus while waiting.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        return StatusNotifierWatcherRig::pumpUntil(condition, limit);
    }
};

} // namespace Tavrin::Testing
