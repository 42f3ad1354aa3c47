// Records the argument vector of every program start instead of starting it,
// while it lives.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace vtltest {

using Argv = std::vector<std::string>;

class LaunchRecorder {
public:
    LaunchRecorder() {
        plat::SetLaunchHandler([this](const Argv& argv) {
            launches.push_back(argv);
            return true;
        });
    }
    ~LaunchRecorder() { plat::SetLaunchHandler(nullptr); }
    LaunchRecorder(const LaunchRecorder&) = delete;
    LaunchRecorder& operator=(const LaunchRecorder&) = delete;

    std::vector<Argv> launches;
};

// The desktop's opener that stands for "the program registered for HTML
// files", or "" when none is installed.
inline std::string Opener() {
    std::string opener;
    plat::FindProgram("xdg-open", &opener);
    return opener;
}

}  // namespace vtltest
