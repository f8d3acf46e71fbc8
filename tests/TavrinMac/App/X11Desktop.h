// X11Desktop.h - a test's own connection to a display, used as a person at the keyboard and mouse
// would (XTest), and as another application would use the clipboard; plus what the window manager
// says about the active window, and a screenshot of part of the screen.
//
// Xlib stays inside X11Desktop.cpp: its macros (None, Bool) clash with the test frameworks' names.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace Tavrin::Testing {

class X11Desktop {
public:
    explicit X11Desktop(const std::string& display);
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool ok() const { return m_display != nullptr; }

    // Whether a window manager runs (it names itself on the root window).
    bool windowManagerRuns() const;
    // The process and the title of the active window, as the window manager says; 0 and "" for none.
    pid_t activeWindowPid() const;
    std::string activeWindowTitle() const;
    // Where the active window's content is on the screen; none without an active window.
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        friend bool operator==(const Area&, const Area&) = default;
    };
    std::optional<Area> activeWindowArea() const;
    // Where the contents of the process's managed windows are, as the X server says.
    std::vector<Area> windowAreas(pid_t pid) const;
    // Whether the process has a managed window whose contents are at `area` (so an application that
    // reports `area` for one of its windows knows where that window is now).
    bool hasWindowAt(pid_t pid, const Area& area) const;
    // Asks the window manager to close the process's managed window titled `title`, as its close
    // button does (_NET_CLOSE_WINDOW); false when there is no such window.
    bool closeWindow(pid_t pid, const std::string& title);
    // The titles of the process's managed windows, from the bottom of the stack to the top, as the
    // window manager stacks them.
    std::vector<std::string> stackedWindowTitles(pid_t pid) const;
    // Where the contents of the process's managed window titled `title` are; none without one.
    std::optional<Area> windowArea(pid_t pid, const std::string& title) const;
    // Where the process's mapped pop-ups (menus: windows the window manager does not manage) are.
    std::vector<Area> popupAreas(pid_t pid) const;

    // A click at a point of the screen, of the left button unless another is named (3: the right).
    void click(int x, int y, unsigned button = 1);
    // Presses or releases the key of a keysym name ("Super_R", "Control_L", "k").
    void key(const std::string& keysym, bool down);
    void tap(const std::string& keysym);

    // The clipboard's text (UTF-8) as its owner gives it; none without an owner, or when it does not
    // answer within `limit`.
    std::optional<std::string> clipboardText(std::chrono::milliseconds limit);

    // Saves the screen's rectangle as a PNG file; false when it could not.
    bool saveScreenshot(const Area& area, const std::filesystem::path& file);

private:
    _XDisplay* m_display = nullptr;
};

} // namespace Tavrin::Testing
