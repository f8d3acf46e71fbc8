// AccessibleTree.h - finds a process's widgets by their accessible names over AT-SPI and presses them,
// as assistive technology would. Needs the accessibility bus of TestSupport::AccessibilityBusRig.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace AppTest::AccessibleTree {

// Every accessible name in the process's tree (windows, buttons, labels), depth first.
std::vector<std::string> names(pid_t pid);
bool contains(pid_t pid, const std::string& name);
// How many accessibles the process shows, named or not (the application itself included).
std::size_t size(pid_t pid);
// The applications on the accessibility bus, "name (pid)" each, for failure messages.
std::string applications();
// Runs the first action (press) of the first accessible named `name`; false when none was found.
bool press(pid_t pid, const std::string& name);
// The text of the first accessible named `name` that holds text (a text field); none when none does.
std::optional<std::string> text(pid_t pid, const std::string& name);

} // namespace AppTest::AccessibleTree
