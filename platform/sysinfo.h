// What the programs ask of the system about itself: free disk space, the
// system's version and random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Bytes available to this user on the file system that holds path (a file
// or a folder). False when it cannot be measured (last error set).
bool GetFreeDiskSpace(const std::string& path, std::uint64_t* bytes);

struct SystemVersion {
    // Platform ids as the programs know them; the Linux kernel reports the
    // NT-like platform, whose paths measure 64-bit free space.
    enum : unsigned { kPlatformWin32s = 0, kPlatformWindows = 1, kPlatformNT = 2 };
    unsigned platformId = kPlatformNT;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    std::string release;  // the kernel's release text, e.g. "6.1.0-18-amd64"
};
// From uname(2); the numbers are the leading numbers of the release text.
bool GetSystemVersion(SystemVersion* version);

// Fills buffer with size bytes from the system's random source (getrandom,
// which waits only until the source is first seeded). False (last error set)
// when the source cannot give them.
bool GetSystemRandomBytes(void* buffer, std::size_t size);

}  // namespace plat
