// PulseAudioRig.h - a private PulseAudio daemon for one test process: its own socket folder, a
// 48 kHz stereo null sink "testsink" (capture its monitor "testsink.monitor") and a 44.1 kHz mono
// null source "testmic" (description "TestMic"). The constructor points this process's
// PULSE_SERVER at it; the destructor ends the daemon by its process id. The daemon and the clients it
// runs get a private environment: none of the user's session bus, runtime folder or display.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Tavrin::Testing {

class PulseAudioRig {
public:
    // Throws std::runtime_error, with the daemon's log, when it does not come up.
    PulseAudioRig();
    ~PulseAudioRig();
    PulseAudioRig(const PulseAudioRig&) = delete;
    PulseAudioRig& operator=(const PulseAudioRig&) = delete;

    struct Result {
        int exitCode;
        std::string output;
    };
    // Runs a client program (paplay, pactl) against the daemon and waits for it.
    Result run(const std::vector<std::string>& arguments) const;
    std::string daemonLog() const;
    // Adds "testloop" (description "TestLoop"): a source that is no monitor and hears what is played into
    // testsink, for code that takes microphones only. Returns its name; throws std::runtime_error.
    std::string addLoopbackMicrophone() const;

private:
    std::string m_folder;
    std::string m_server;
    // This process's PULSE_SERVER before the rig, put back at its end.
    std::optional<std::string> m_serverBefore;
    pid_t m_daemon = -1;
};

} // namespace Tavrin::Testing
