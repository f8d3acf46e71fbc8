// TavrinApplication.h - the process: the graphical session check, one instance per session, the Qt
// application and main loop, the real services, the application's objects and scenes, the tray, and
// the orderly end.
//
// run() is the whole life of the program on the main thread. It returns 0 after Quit, SIGINT, SIGTERM
// or SIGHUP (a running dictation is cancelled, threads are joined and preferences written before
// anything is destroyed) and after handing a second start to the first; 1 when there is no graphical
// session or the dictation store cannot be opened.
#pragma once

#include "TavrinMac/App/AppServices.h"

namespace TavrinMac {

class TavrinApplication {
public:
    static int run(int argc, char** argv);
    // run() with the locations given (tests point them at temporary folders).
    static int run(int argc, char** argv, const AppServices::Locations& locations);
};

} // namespace TavrinMac
