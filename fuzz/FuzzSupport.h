// What every fuzzing harness shares: a scratch working folder, the log off,
// the seams that would show a box or start a program answered at once, and a
// way to report a broken property as a crash the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtlfuzz {

// Called once before the first input: makes the scratch folder (below
// $TMPDIR), sets it as the working folder and quiets the seams.
void Setup();
// The scratch folder, ending in "/".
const std::string& Scratch();
// A file of the scratch folder with these bytes; its path.
std::string WriteScratch(const std::string& name, const std::string& bytes);
std::string ReadScratch(const std::string& path);
// A property that must hold for every input: aborts with the text otherwise.
void Check(bool holds, const char* what);
// The same for two texts that must be equal; both are shown when not.
void CheckSame(const std::string& a, const std::string& b, const char* what);

inline std::string Bytes(const uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace vtlfuzz
