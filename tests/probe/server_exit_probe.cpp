// A program that ends while the link-count server runs, for
// tests/collector/vtl_server_test.cpp:
//
//   vtl_server_exit_probe FOLDER PORT
//
// FOLDER is the working folder. The server is started on PORT of 127.0.0.1
// and left running, its connection threads and page writer waiting; then the
// program calls exit(0), as a toolkit that gives up on its display does, so
// the static destructors run while those threads still wait. Exit status 0
// once it has ended; 2 when the server did not start.
#include <cstdio>
#include <cstdlib>

#include "CommonTools.h"
#include "FavoritesSetup.h"
#include "URLDB.h"
#include "VTLServer.h"
#include "platform/thread.h"

namespace {
// Held until the process ends, as the program's own objects are then.
FavoritesSetup* g_setup;
URLDB* g_db;
VTLServer* g_server;
plat::Thread* g_listener;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vtl_server_exit_probe FOLDER PORT\n");
        return 2;
    }
    CommonTools::SetWorkingFolder(argv[1]);
    g_setup = new FavoritesSetup();
    g_setup->SetUrlRefFolder(argv[1]);
    g_setup->SetUrlRefPort(argv[2]);
    g_db = new URLDB(0, 0, 30);
    g_server = new VTLServer(g_setup, nullptr, g_db);
    g_listener = new plat::Thread();
    if (!VTLServer::StartListener(*g_listener, 60000)) {
        std::fprintf(stderr, "no server: %s\n", VTLServer::GetErrorMessage().c_str());
        return 2;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    std::exit(0);
}
