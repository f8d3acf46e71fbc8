// AccessibleTree.h - finds a process's widgets by their accessible names over AT-SPI and presses them,
// as assistive technology would. Needs the accessibility bus of Tavrin::Testing::AccessibilityBusRig.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tavrin::Testing::AccessibleTree {

// Every accessible name in the process's tree (windows, buttons, labels), depth first.
std::vector<std::string> names(pid_t pid);
// The same within the first accessible named `container` (a window, say), the container's own name first.
std::vector<std::string> namesWithin(pid_t pid, const std::string& container);
bool contains(pid_t pid, const std::string& name);
// How many accessibles the process shows, named or not (the application itself included).
std::size_t size(pid_t pid);
// The applications on the accessibility bus, "name (pid)" each, for failure messages.
std::string applications();
// The process's accessible names as "[a; b; ] ", for failure messages.
std::string listing(pid_t pid);
// Runs the first action (press) of the first accessible named `name`; false when none was found.
bool press(pid_t pid, const std::string& name);
// The same within the first accessible named `container` (a window, say).
bool pressWithin(pid_t pid, const std::string& container, const std::string& name);

// Where an accessible is on the screen, in pixels.
struct Extents {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The screen extents of the first accessible named `name` that shows (has an area).
std::optional<Extents> extents(pid_t pid, const std::string& name);
// The screen extents of every accessible named `name` that shows, in the tree's order.
std::vector<Extents> allExtents(pid_t pid, const std::string& name);
// The screen extents of the first window of the process that holds an accessible named `name`, as
// the application sees them (compare with the X server's to know its window has settled).
std::optional<Extents> windowExtents(pid_t pid, const std::string& name);
// Whether the first accessible named `name` (a check box, a switch) is checked; none when none is named so.
std::optional<bool> checked(pid_t pid, const std::string& name);
// The text of the first accessible named `name` that holds text (a text field); none when none does.
std::optional<std::string> text(pid_t pid, const std::string& name);

} // namespace Tavrin::Testing::AccessibleTree
