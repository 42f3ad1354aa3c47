// What the Windows shell answers about the user: environment strings and the
// user name, as Shift_JIS.
#pragma once

#include <string>

namespace plat {

// Replaces every "%NAME%" by the variable's value. Names match without case
// (an exact match wins); an unknown name, or a value Shift_JIS cannot hold,
// keeps its "%NAME%" text.
std::string ExpandEnvironmentStrings(const std::string& text);

// The user's login name from the password database (else $USER, $LOGNAME);
// false when none can be found or held in Shift_JIS.
bool GetUserName(std::string* name);

}  // namespace plat
