// Splitting a URL into scheme, server, port and path, as the framework's URL
// parser did for the programs: "scheme://[user[:password]@]host[:port][path]".
//
// Known schemes (letters without case): http, https, ftp, gopher and file.
// The host must not be empty except for file URLs; a port, when given, is
// 1-65535. The path (everything from the first "/", "?" or "#" after the
// host) is kept as it is, bytes of 0x80 and above included. Blanks at the
// end of the text are ignored; control characters anywhere, blanks inside the
// host and a text without "://" are refused.
#pragma once

#include <string>

namespace plat {

enum class UrlScheme { kUnknown, kHttp, kHttps, kFtp, kGopher, kFile };

struct ParsedUrl {
    UrlScheme scheme = UrlScheme::kUnknown;
    std::string schemeName;  // as written
    std::string user;
    std::string password;
    std::string host;
    // The explicit port, or the scheme's default (80, 443, 21, 70; 0 for file).
    unsigned port = 0;
    bool explicitPort = false;
    std::string path;  // may be empty ("http://host")
};

// The default port of a scheme; 0 for file and unknown schemes.
unsigned DefaultPort(UrlScheme scheme);

// False (out untouched) when the text is not a URL of a known scheme.
bool ParseUrl(const std::string& url, ParsedUrl* out);

// Service codes of the framework's URL parser.
enum : unsigned {
    AFX_INET_SERVICE_FTP = 1,
    AFX_INET_SERVICE_GOPHER = 2,
    AFX_INET_SERVICE_HTTP = 3,
    AFX_INET_SERVICE_FILE = 0x1001,
    AFX_INET_SERVICE_HTTPS = 0x100B,
};

// The URL as the fetcher connects to it: the service code, the server (an
// IPv6 address without its brackets), the object (path, query and fragment as
// written; "/" prepended when the path does not begin with one) and the port
// (explicit or the scheme's default). False when ParseUrl refuses the text.
bool SplitUrl(const std::string& url, unsigned* service, std::string* server, std::string* object,
              unsigned* port);

// The text with the password of every URL in it ("scheme://user:pw@host")
// replaced by "****", for the log. A URL's authority ends at the first byte
// that cannot be part of one (a blank, "/", "?", "#", a double-byte
// character), so an "@" further on is never taken for its end.
std::string MaskUrlPasswords(const std::string& text);

// The text with its control bytes (below 0x20, and 0x7F) written as "%XX"
// escapes, as a browser sends them in a URL.
std::string EscapeControlBytes(const std::string& text);

}  // namespace plat
