// Vantelo: the favorites manager that lives in the notification area.
#include "FavroitesApp.h"

int main(int argc, char** argv) {
    CFavroitesApp app;
    return app.Run(argc, argv);
}
