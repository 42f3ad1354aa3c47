// Passwords as the programs' files hold them ("urldb.db" field 16, the proxy
// password of the settings): the password's bytes as upper-case hexadecimal
// text, in Base64. This only keeps a password from being read at a glance;
// it has no key and is no encryption.
#pragma once

#include <string>

// "" for an empty password. The user name takes no part in the result.
std::string EncodeSecret(const std::string& user, const std::string& password);
// The inverse of EncodeSecret; "" for a text that is not Base64 or whose
// decoded form has an odd length. Other characters than hexadecimal digits
// give some byte, not an error (a password stored in plain reads back as a
// different string).
std::string DecodeSecret(const std::string& text);
