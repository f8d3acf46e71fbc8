// Screenshots.h - what the screenshot programs (make screenshots) share: a widget saved as a PNG file,
// and the run over light and dark. The programs colour their windows as the application does, with a
// WindowPalette over their design environment.
#pragma once

#include "TavrinMac/ShellQt/WindowPalette.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace Tavrin::Testing {

// Saves what `widget` shows now as a PNG file; says so on stderr when it cannot.
inline void saveGrab(QWidget& widget, const std::filesystem::path& file)
{
    // Layouts settle over a few turns (a scroll area learns its content's height after the content's layout).
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    if (!widget.grab().save(QString::fromStdString(file.string())))
        std::cerr << "could not write " << file << "\n";
}

// A screenshot program's main: an offscreen application, the folder from the command line (or
// build/screenshots), `render` light then dark, and a line saying where `what` went.
inline int runScreenshots(int argc, char** argv, const std::string& what,
    const std::function<void(bool dark, const std::filesystem::path& folder)>& render)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const std::filesystem::path folder = argc > 1 ? argv[1] : "build/screenshots";
    std::filesystem::create_directories(folder);
    render(false, folder);
    render(true, folder);
    std::cout << what << " in " << folder << "\n";
    return 0;
}

} // namespace Tavrin::Testing
