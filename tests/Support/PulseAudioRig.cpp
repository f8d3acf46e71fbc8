// PulseAudioRig.cpp - starts and ends the test daemon; runs its command-line clients.
#include "Support/PulseAudioRig.h"

#include "Platform/Foundation/Portability.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Tavrin::Testing {

namespace {

    // What ties a process to the user's desktop session: the daemon and its clients get none of it, so
    // the daemon never claims a name on the user's bus nor writes into the user's runtime folder.
    constexpr const char* sessionVariables[] = { "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY",
        "WAYLAND_DISPLAY", "XAUTHORITY", "PULSE_SERVER", "PULSE_COOKIE", "XDG_SESSION_ID", "XDG_SEAT" };

    // This process's environment without the session's variables, with `overrides` ("NAME=value").
    std::vector<std::string> environmentWith(const std::vector<std::string>& overrides)
    {
        std::vector<std::string> result;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('='));
            bool replaced = std::any_of(std::begin(sessionVariables), std::end(sessionVariables),
                [&](const char* name) { return key == name; });
            for (const auto& override : overrides)
                replaced = replaced || override.substr(0, override.find('=')) == key;
            if (!replaced)
                result.push_back(text);
        }
        result.insert(result.end(), overrides.begin(), overrides.end());
        return result;
    }

    std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (auto& text : strings)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    pid_t spawn(std::vector<std::string> arguments, std::vector<std::string> environment, const std::string& outputFile)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        auto argv = pointers(arguments);
        auto envp = pointers(environment);
        pid_t pid = -1;
        const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            throw std::runtime_error("PulseAudioRig: cannot start " + arguments[0]);
        return pid;
    }

    std::string readFile(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

} // namespace

PulseAudioRig::PulseAudioRig()
{
    char folderTemplate[] = "/tmp/tavrin-pulse-XXXXXX";
    if (!mkdtemp(folderTemplate))
        throw std::runtime_error("PulseAudioRig: cannot make a temporary folder");
    m_folder = folderTemplate;
    for (const char* sub : { "/run", "/home", "/config", "/state" })
        mkdir((m_folder + sub).c_str(), 0700);
    m_server = "unix:" + m_folder + "/native";

    std::ofstream(m_folder + "/test.pa") << "load-module module-null-sink sink_name=testsink rate=48000 channels=2\n"
                                         << "load-module module-null-source source_name=testmic rate=44100 channels=1 "
                                            "description=TestMic\n"
                                         << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                         << m_folder << "/native\n";

    // As root the daemon only warns (it does not need --system); its state stays in the folder.
    m_daemon = spawn({ "pulseaudio", "-n", "-F", m_folder + "/test.pa", "--exit-idle-time=-1", "--daemonize=no",
                         "--use-pid-file=no", "--log-target=stderr", "--disable-shm=yes" },
        environmentWith({ "PULSE_RUNTIME_PATH=" + m_folder + "/run", "XDG_RUNTIME_DIR=" + m_folder + "/run",
            "HOME=" + m_folder + "/home", "XDG_CONFIG_HOME=" + m_folder + "/config",
            "PULSE_STATE_PATH=" + m_folder + "/state" }),
        m_folder + "/daemon.log");
    if (const char* before = std::getenv("PULSE_SERVER"))
        m_serverBefore = before;
    setenv("PULSE_SERVER", m_server.c_str(), 1);

    // Waiting for a real process to come up; bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_daemon, &status, WNOHANG) == m_daemon) {
            m_daemon = -1;
            throw std::runtime_error("PulseAudioRig: the PulseAudio daemon exited at start:\n" + daemonLog());
        }
        if (std::filesystem::exists(m_folder + "/native") && run({ "pactl", "info" }).exitCode == 0) {
            const std::string log = daemonLog();
            if (log.find("Failed to load module") != std::string::npos)
                throw std::runtime_error("PulseAudioRig: the test configuration did not load:\n" + log);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string log = daemonLog();
    kill(m_daemon, SIGKILL);
    waitpid(m_daemon, nullptr, 0);
    m_daemon = -1;
    throw std::runtime_error("PulseAudioRig: the PulseAudio daemon did not answer within 20 s:\n" + log);
}

PulseAudioRig::~PulseAudioRig()
{
    if (m_daemon > 0) {
        kill(m_daemon, SIGTERM);
        waitpid(m_daemon, nullptr, 0);
    }
    if (m_serverBefore)
        setenv("PULSE_SERVER", m_serverBefore->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

PulseAudioRig::Result PulseAudioRig::run(const std::vector<std::string>& arguments) const
{
    static int counter = 0;
    const std::string output = m_folder + "/client-" + std::to_string(++counter) + ".out";
    const pid_t pid = spawn(arguments,
        environmentWith({ "PULSE_SERVER=" + m_server, "HOME=" + m_folder + "/home",
            "PULSE_RUNTIME_PATH=" + m_folder + "/run", "XDG_RUNTIME_DIR=" + m_folder + "/run" }),
        output);
    int status = 0;
    waitpid(pid, &status, 0);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(output) };
}

std::string PulseAudioRig::addLoopbackMicrophone() const
{
    const Result loaded = run({ "pactl", "load-module", "module-remap-source", "source_name=testloop",
        "master=testsink.monitor", "source_properties=device.description=TestLoop" });
    if (loaded.exitCode != 0)
        throw std::runtime_error("PulseAudioRig: cannot load the loopback microphone:\n" + loaded.output);
    return "testloop";
}

std::string PulseAudioRig::daemonLog() const { return readFile(m_folder + "/daemon.log"); }

} // namespace Tavrin::Testing

#if defined(TAVRIN_SANITIZE_THREAD)
// libpulse is not instrumented: its own atomics publish its internal buffers and mutexes between its
// threads, which ThreadSanitizer cannot see. Only reports inside those internals are ignored; our
// callbacks and data stay checked (the rig also turns off shared memory, which would add more).
extern "C" const char* __tsan_default_suppressions()
{
    return "race:pa_mutex_lock\n"
           "race:pa_iochannel_read_with_ancil_data\n"
           "race:pa_packet_new_data\n"
           "race:pa_srbchannel_read\n";
}
#endif
