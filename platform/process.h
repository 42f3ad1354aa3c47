// Starting other programs (the browser, a configured program, the file
// manager) as separate processes that live on after ours.
//
// A launch never goes through a shell: the program gets exactly the argument
// vector given, so a URL with blanks, "&", ";" or "$(...)" stays one
// argument. The new process runs in its own session, with standard input and
// output on /dev/null, no other descriptor of ours, default signal handling
// and an empty signal mask. It is started through an intermediate child that
// exits at once and is reaped here, so no zombie is left behind whatever the
// program does later. Safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat {

// argv[0] is the program: a path with "/" is used as it is, a bare name is
// looked up in PATH. Every element is Shift_JIS and converted to the system's
// UTF-8 exactly; an element that cannot be converted refuses the launch.
// True when the program was started (exec succeeded). On failure the last
// error holds the reason (ENOENT for a program that was not found).
bool LaunchDetached(const std::vector<std::string>& argv);

// Test seam: while a handler is set, LaunchDetached hands the argument
// vector to it and returns its answer instead of starting anything. An empty
// handler restores real launches.
using LaunchHandler = std::function<bool(const std::vector<std::string>& argv)>;
void SetLaunchHandler(LaunchHandler handler);

// Full path of an executable program: name itself when it holds "/" and is
// an executable file, otherwise the first executable "dir/name" along PATH.
bool FindProgram(const std::string& name, std::string* path);

// The program that opens a file of this kind, as the desktop has it
// registered: a program file (an ELF image or a "#!" script with the execute
// bit) stands for itself, and a bare name without "/" that names no file
// here is looked up in PATH; any other existing file or
// folder is opened by the desktop's opener (xdg-open), which hands HTML and
// URLs to the default browser. False when the file does not exist or no
// opener is installed.
bool FindRegisteredProgram(const std::string& file, std::string* program);

}  // namespace plat
