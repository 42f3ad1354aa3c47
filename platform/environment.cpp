/*
 * Answers environment lookups and the user's login name in Shift_JIS: ExpandEnvironmentStrings
 * scans the text for "%" pairs, LookupVariable finds a value by exact or case-blind name, and each
 * value or name is converted strictly from UTF-8, so text that cannot convert is left as it was or
 * refused.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/diag.h"

extern char** environ;

namespace plat {

namespace {

// getenv is tried first so an exact-case name wins; only then is environ walked with names
// compared without case, the first match in environ's order being taken. Entries without '=' are
// skipped.
bool LookupVariable(const std::string& name, std::string* utf8) {
    if (const char* exact = std::getenv(name.c_str())) {
        *utf8 = exact;
        return true;
    }
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        if (AsciiEqualNoCase(std::string(*e, static_cast<std::size_t>(eq - *e)), name)) {
            *utf8 = eq + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ExpandEnvironmentStrings(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    // "%" is never the second byte of a double-byte character.
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(text, i, open - i);
        const std::string name = text.substr(open + 1, close - open - 1);
        std::string utf8, value;
        // An empty name ("%%") is never looked up: it falls through and keeps its first '%'.
        if (!name.empty() && LookupVariable(name, &utf8)) {
            if (Utf8ToSjisStrict(utf8, &value)) {
                out += value;
                i = close + 1;
                continue;
            }
            Diag(2, "plat::ExpandEnvironmentStrings %%%s%% の値はShift_JISで表せません。", name.c_str());
        }
        // Unknown: keep the "%" and look again from the next one, which may
        // open a reference of its own.
        out += '%';
        // Example: in "50% of %HOME%" the pair "% of %" names no variable, so the first '%' is
        // kept and the scan restarts at the second one, which then opens "%HOME%".
        i = open + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

bool GetUserName(std::string* name) {
    std::string utf8;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when no limit is known; anything under 1024 is taken as 16384 bytes for the
    // record buffer.
    if (size < 1024) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct passwd pw;
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name &&
        result->pw_name[0]) {
        utf8 = result->pw_name;
    } else if (const char* user = std::getenv("USER"); user && *user) {
        utf8 = user;
    } else if (const char* logname = std::getenv("LOGNAME"); logname && *logname) {
        utf8 = logname;
    } else {
        return false;
    }
    return Utf8ToSjisStrict(utf8, name);
}

}  // namespace plat
