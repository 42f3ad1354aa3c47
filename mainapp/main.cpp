// Vantelo: the favorites manager that lives in the notification area.
#include "FavroitesApp.h"
#include "platform/end_signals.h"

int main(int argc, char** argv) {
    // Before anything else, before any thread: a signal from now on is an
    // end, never the default action.
    plat::TakeEndSignals();
    CFavroitesApp app;
    return app.Run(argc, argv);
}
