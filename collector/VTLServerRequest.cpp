// What the link-count server reads from a request, without sockets.
#include <algorithm>
#include <cstring>

#include "Log.h"
#include "URLDB.h"
#include "VTLServer.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/sysinfo.h"
#include "platform/url.h"

namespace {

bool StartsNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || plat::AsciiToUpper(text[i]) != plat::AsciiToUpper(prefix[i])) return false;
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Which "%XX" escapes a decoding turns back into their bytes.
enum class Escapes {
    kAll,  // form data: every escape
    // Only those a browser makes of a link's own bytes: bytes 0x80 and
    // above, control bytes, the blank and " ' < > ` { }. An escape of any
    // other byte ("%25", "%2F", "%3F"...) was in the link itself, which the
    // stored URL holds as it stands: decoding it would decode the URL twice.
    kBrowsers,
    kNonAscii,  // only bytes 0x80 and above
};

bool Decodes(Escapes which, int byte) {
    switch (which) {
        case Escapes::kAll: return true;
        case Escapes::kNonAscii: return byte >= 0x80;
        case Escapes::kBrowsers: return byte >= 0x80 || byte <= 0x20 || byte == 0x7F || std::strchr("\"'<>`{}", byte);
    }
    return false;
}

// value with its "%XX" escapes decoded (which of them: see Escapes); "+" is
// a blank only in form data. Anything else, a "%" without two hexadecimal
// digits included, stays as it is.
std::string DecodeEscapes(const std::string& value, bool plusIsBlank, Escapes which) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+' && plusIsBlank) {
            out += ' ';
            continue;
        }
        if (c == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
            const int byte = HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]);
            if (Decodes(which, byte)) {
                out += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

BOOL VTLServer::ParseRequestTarget(const std::string& request, std::string* target, int* reason) {
    // Only the request line: a header further down ("Referer: http...")
    // must not supply the target.
    std::string line = request.substr(0, request.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t i = line.find("http");
    if (i == std::string::npos) {
        if (reason) *reason = 1;
        return FALSE;
    }
    const std::size_t j = line.find(" HTTP");
    if (j == std::string::npos) {
        if (reason) *reason = 2;
        return FALSE;
    }
    *target = j >= i ? line.substr(i, j - i) : std::string();
    if (reason) *reason = 0;
    return TRUE;
}

std::string VTLServer::HeaderValue(const std::string& request, const char* name) {
    const std::size_t nameLength = std::strlen(name);
    std::size_t at = request.find('\n');
    while (at != std::string::npos && at + 1 < request.size()) {
        const std::size_t begin = at + 1;
        std::size_t end = request.find('\n', begin);
        const std::size_t stop = end == std::string::npos ? request.size() : end;
        std::string line = request.substr(begin, stop - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;  // the end of the headers
        if (line.size() > nameLength && line[nameLength] == ':' && StartsNoCase(line, name)) {
            return plat::TrimSpace(line.substr(nameLength + 1));
        }
        at = end;
    }
    return std::string();
}

BOOL VTLServer::IsPageLoad(const std::string& request, std::string* destination) {
    *destination = HeaderValue(request, "Sec-Fetch-Dest");
    if (destination->empty() || plat::AsciiEqualNoCase(*destination, "document")) return TRUE;
    if (plat::AsciiEqualNoCase(*destination, "frame") || plat::AsciiEqualNoCase(*destination, "iframe")) {
        return HeaderValue(request, "Sec-Fetch-User") == "?1" ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL VTLServer::IsRegistration(const std::string& target) { return StartsNoCase(target, "httpADDURL=") ? TRUE : FALSE; }

BOOL VTLServer::IsOwnHost(const std::string& request, unsigned port) {
    const std::string host = HeaderValue(request, "Host");
    const std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        if (plat::AsciiEqualNoCase(host, name + suffix)) return TRUE;
        if (port == 80 && plat::AsciiEqualNoCase(host, name)) return TRUE;
    }
    return FALSE;
}

const std::string& VTLServer::GetCommandKey() {
    static const std::string key = [] {
        unsigned char bytes[16];
        if (!plat::GetSystemRandomBytes(bytes, sizeof bytes)) {
            WriteLog(2, "VTLServer::GetCommandKey 乱数が得られないので、登録とコマンドは受け付けません。(%s)",
                     plat::LastErrorText().c_str());
            return std::string();
        }
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char b : bytes) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
        return text;
    }();
    return key;
}

std::string VTLServer::RequestKey(const std::string& request) {
    const std::string line = request.substr(0, request.find_first_of("\r\n"));
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank + 1 >= line.size() || line[blank + 1] != '/') return std::string();
    const std::size_t from = blank + 2;
    const std::size_t end = line.find_first_of("/?# ", from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

namespace {

// The first segment of the request line's path, in the form a browser sends
// to a server ("GET /<segment>/...") and in the form it sends to a proxy,
// which anyone may send here too ("GET http://127.0.0.1:18888/<segment>/...").
std::string FirstPathSegment(const std::string& line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return std::string();
    std::size_t from = blank + 1;
    if (from < line.size() && line[from] != '/') {
        const std::size_t scheme = line.find("://", from);
        if (scheme == std::string::npos || line.find_first_of("/ ", from) < scheme) return std::string();
        from = line.find_first_of("/ ", scheme + 3);
        if (from == std::string::npos || line[from] != '/') return std::string();
    }
    // A line that ends right after its blank ("GET ") has no path at all.
    if (++from > line.size()) return std::string();
    const std::size_t end = line.find_first_of("/?# ", from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// 32 hexadecimal digits in any case: what a key looks like.
bool LooksLikeKey(const std::string& text) {
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (HexValue(c) < 0) return false;
    }
    return true;
}

// text with every copy of secret (ASCII letters without case) written "****".
std::string Masked(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    const std::string lowerSecret = plat::AsciiLower(secret);
    std::string lower = plat::AsciiLower(text);
    for (std::size_t at = lower.find(lowerSecret); at != std::string::npos; at = lower.find(lowerSecret, at + 4)) {
        text.replace(at, secret.size(), "****");
        lower.replace(at, secret.size(), "****");
    }
    return text;
}

}  // namespace

std::string VTLServer::LoggedText(const std::string& text, const std::string& request) {
    std::string logged = Masked(text, GetCommandKey());
    const std::string segment = FirstPathSegment(request.substr(0, request.find_first_of("\r\n")));
    if (LooksLikeKey(segment)) logged = Masked(logged, segment);
    return logged;
}

BOOL VTLServer::IsCommandKey(const std::string& key) {
    const std::string& own = GetCommandKey();
    if (own.empty() || key.size() != own.size()) return FALSE;
    // Every byte is looked at, so the time tells nothing of where a guess
    // went wrong.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        difference = static_cast<unsigned char>(difference | (static_cast<unsigned char>(key[i]) ^
                                                              static_cast<unsigned char>(own[i])));
    }
    return difference == 0 ? TRUE : FALSE;
}

std::string VTLServer::LoggedRequestLine(const std::string& request) {
    return LoggedText(request.substr(0, request.find_first_of("\r\n")), request);
}

std::string VTLServer::DecodeFormValue(const std::string& value) { return DecodeEscapes(value, true, Escapes::kAll); }

bool VTLServer::FindStoredForm(const std::string& target, std::size_t maxLength,
                               const std::function<bool(const std::string&)>& tryForm) {
    if (target.find('%') == std::string::npos) return false;
    const std::size_t query = target.find('?');
    const std::string path = target.substr(0, query);
    const std::string rest = query == std::string::npos ? std::string() : target.substr(query);
    std::vector<std::string> tried;
    // The query's bytes as sent first: they are what a link on Vantelo's own
    // (Shift_JIS) pages stands for, even where they read as UTF-8 too.
    for (const bool queryAsUtf8 : {false, true}) {
        for (const Escapes which : {Escapes::kNonAscii, Escapes::kBrowsers}) {
            std::string form;
            if (!plat::Utf8ToSjisStrict(DecodeEscapes(path, false, which), &form)) continue;
            const std::size_t pathLength = form.size();
            const std::string decodedQuery = DecodeEscapes(rest, false, which);
            if (queryAsUtf8) {
                std::string sjisQuery;
                if (!plat::Utf8ToSjisStrict(decodedQuery, &sjisQuery) || sjisQuery == decodedQuery) continue;
                form += sjisQuery;
            } else {
                form += decodedQuery;
            }
            // As the database keeps it (a blank at its end goes): every
            // spelling of it has its length, and none longer than any URL
            // stored can be found, whatever the request sent.
            form = ArrayControl::StoredURL(form);
            if (form.size() > maxLength || std::find(tried.begin(), tried.end(), form) != tried.end()) continue;
            tried.push_back(form);
            // The conversion, and the browser's Shift_JIS, give one code of a
            // character that code page 932 has twice or thrice; the database
            // may hold another. The target as sent has been looked up.
            bool own = true;
            const bool found = plat::ForEachSjisSpelling(
                form, std::min(pathLength, form.size()), kMaxSpellings, [&](const std::string& spelling) {
                    const bool asSent = own && spelling == target;
                    own = false;
                    return !asSent && tryForm(spelling);
                });
            if (found) return true;
        }
    }
    return false;
}

BOOL VTLServer::MakeRegistrationURL(const std::string& value, std::string* url) {
    const std::string v = DecodeFormValue(value);
    // A scheme that was typed encoded ("http%3A%2F%2F" after decoding, so
    // typed as such) is still taken as the scheme.
    std::string u;
    if (!StartsNoCase(v, "http")) {
        u = "http://" + v;
    } else if (StartsNoCase(v, "http%3A%2F%2F")) {
        u = "http://" + v.substr(13);
    } else if (StartsNoCase(v, "https%3A%2F%2F")) {
        u = "https://" + v.substr(14);
    } else {
        u = v;
    }
    *url = u;

    plat::ParsedUrl parsed;
    if (!plat::ParseUrl(u, &parsed)) return FALSE;
    if (parsed.scheme != plat::UrlScheme::kHttp && parsed.scheme != plat::UrlScheme::kHttps) return FALSE;
    unsigned service = 0;
    unsigned port = 0;
    std::string server;
    std::string object;
    if (!plat::SplitUrl(u, &service, &server, &object, &port)) return FALSE;

    std::string rebuilt = parsed.scheme == plat::UrlScheme::kHttps ? "https://" : "http://";
    rebuilt += server.find(':') != std::string::npos ? "[" + server + "]" : server;
    if (port != plat::DefaultPort(parsed.scheme)) rebuilt += ":" + std::to_string(port);
    if (object != "/") rebuilt += object;
    *url = rebuilt;
    return TRUE;
}
