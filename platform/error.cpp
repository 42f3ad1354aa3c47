/*
 * Keeps the error code in a thread_local, so one thread's failure never overwrites another's, and
 * turns codes into text through a C locale made once.
 */
#include "platform/error.h"

#include <locale.h>
#include <string.h>

#include <cerrno>

namespace plat {

namespace {
thread_local int t_lastError = 0;

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
}  // namespace

void SetLastError(int code) { t_lastError = code; }

void SetLastErrorFromErrno() { t_lastError = errno; }

int GetLastError() { return t_lastError; }

// Counts down with compare-exchange, so two threads racing on a counter of 1 never both take a
// failure; a failed exchange reloads left and tries again.
bool TakeInjectedFailure(std::atomic<int>& counter) {
    int left = counter.load();
    while (left > 0) {
        if (counter.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

std::string ErrorText(int code) {
    if (code == 0) return std::string();
    const locale_t loc = CLocale();
    // When newlocale failed, loc is null and the text is empty rather than in the process locale.
    const char* text = loc ? strerror_l(code, loc) : nullptr;
    return text ? std::string(text) : std::string();
}

std::string LastErrorText() { return ErrorText(t_lastError); }

}  // namespace plat
