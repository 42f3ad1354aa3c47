// The calling thread's last error, as the layer's calls leave it, with the
// system's text for it (always in English: the process locale is ignored).
#pragma once

#include <atomic>
#include <string>

namespace plat {

void SetLastError(int code);
// Takes errno as the last error.
void SetLastErrorFromErrno();
int GetLastError();
// The system's text for the last error; empty when there is none (code 0).
std::string LastErrorText();
std::string ErrorText(int code);

// The test seams' failure counters (FailNext...ForTesting): TRUE, counting
// one down, while the counter is above 0.
bool TakeInjectedFailure(std::atomic<int>& counter);

}  // namespace plat
