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

#include <cstddef>
#include <string>
#include <vector>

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

// Where the user part of a URL ends, for every reader of URLs (the parser,
// the masker of log lines and shown URLs, and through the parser every
// registration): begin is just after its "://". The authority ends at the
// first "/", "?" or "#", or at the end of the text (*authorityEnd, when
// given); the user part ends at its last "@", whose place is returned (npos
// when it has none). Every other byte belongs to the authority, "\"
// included: Windows users write a domain user "DOMAIN\user" and passwords
// hold "\", and a browser that reads "\" as "/" sees the password in the
// path, where it must not be shown either.
std::size_t FindUrlUserPartEnd(const std::string& text, std::size_t begin, std::size_t* authorityEnd);

// Where the passwords of the URLs in a free-form text (a log line, a request,
// a page's shown text) lie: for each "://", the bytes from the first ":"
// after it to the end of its user part (FindUrlUserPartEnd), whatever bytes
// stand between (blanks, quotes, brackets, "|", "`", "@", "\", double-byte
// characters). The line's own brackets or quotes around a URL are not taken
// as its end: a password may hold the closing one, and a line that does not
// close its bracket would then show the rest of the password. So an "@"
// later in the text, with no "/", "?" or "#" between, takes that text in
// too: a line loses a few of its words rather than a password. Ranges are
// [begin, end) of text, in order, never overlapping; an empty password gets
// none. Linear in the text.
struct TextRange {
    std::size_t begin;
    std::size_t end;
};
std::vector<TextRange> FindUrlPasswords(const std::string& text);

// The text with the password of every URL in it (FindUrlPasswords) written
// "****": what every log line and every shown URL pass through.
std::string MaskUrlPasswords(const std::string& text);

// The text with its control bytes (below 0x20, and 0x7F) written as "%XX"
// escapes, as a browser sends them in a URL.
std::string EscapeControlBytes(const std::string& text);

}  // namespace plat
