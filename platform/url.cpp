#include "platform/url.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace plat {

namespace {

struct SchemeEntry {
    const char* name;
    UrlScheme scheme;
    unsigned port;
};

const SchemeEntry kSchemes[] = {
    {"http", UrlScheme::kHttp, 80},   {"https", UrlScheme::kHttps, 443}, {"ftp", UrlScheme::kFtp, 21},
    {"gopher", UrlScheme::kGopher, 70}, {"file", UrlScheme::kFile, 0},
};

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

unsigned DefaultPort(UrlScheme scheme) {
    for (const auto& e : kSchemes) {
        if (e.scheme == scheme) return e.port;
    }
    return 0;
}

bool ParseUrl(const std::string& url, ParsedUrl* out) {
    std::size_t end = url.size();
    while (end > 0 && (url[end - 1] == ' ' || url[end - 1] == '\t')) --end;
    const std::string text = url.substr(0, end);
    for (const char c : text) {
        if (IsControl(static_cast<unsigned char>(c))) return false;
    }

    const std::size_t sep = text.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    ParsedUrl result;
    result.schemeName = text.substr(0, sep);
    for (const auto& e : kSchemes) {
        if (AsciiEqualNoCase(result.schemeName, e.name)) {
            result.scheme = e.scheme;
            result.port = e.port;
        }
    }
    if (result.scheme == UrlScheme::kUnknown) return false;

    const std::size_t authorityBegin = sep + 3;
    std::size_t authorityEnd = 0;
    const std::size_t at = FindUrlUserPartEnd(text, authorityBegin, &authorityEnd);
    std::string authority = text.substr(authorityBegin, authorityEnd - authorityBegin);
    result.path = text.substr(authorityEnd);

    if (at != std::string::npos) {
        const std::string userInfo = text.substr(authorityBegin, at - authorityBegin);
        const std::size_t colon = userInfo.find(':');
        result.user = userInfo.substr(0, colon);
        if (colon != std::string::npos) result.password = userInfo.substr(colon + 1);
        authority.erase(0, at + 1 - authorityBegin);
    }

    // The port follows the last ":", unless that lies inside "[...]" (IPv6).
    std::string host = authority;
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5) return false;
        unsigned value = 0;
        for (const char c : port) {
            if (!AsciiIsDigit(static_cast<unsigned char>(c))) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value < 1 || value > 65535) return false;
        result.port = value;
        result.explicitPort = true;
    }
    for (const char c : host) {
        if (c == ' ') return false;
    }
    if (host.empty() && result.scheme != UrlScheme::kFile) return false;
    result.host = host;
    *out = std::move(result);
    return true;
}

bool SplitUrl(const std::string& url, unsigned* service, std::string* server, std::string* object,
              unsigned* port) {
    ParsedUrl parsed;
    if (!ParseUrl(url, &parsed)) return false;
    switch (parsed.scheme) {
        case UrlScheme::kHttp: *service = AFX_INET_SERVICE_HTTP; break;
        case UrlScheme::kHttps: *service = AFX_INET_SERVICE_HTTPS; break;
        case UrlScheme::kFtp: *service = AFX_INET_SERVICE_FTP; break;
        case UrlScheme::kGopher: *service = AFX_INET_SERVICE_GOPHER; break;
        default: *service = AFX_INET_SERVICE_FILE; break;
    }
    std::string host = parsed.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    *server = host;
    *object = parsed.path.empty() || parsed.path[0] != '/' ? "/" + parsed.path : parsed.path;
    *port = parsed.port;
    return true;
}

std::size_t FindUrlUserPartEnd(const std::string& text, std::size_t begin, std::size_t* authorityEnd) {
    // "/", "?" and "#" are never the second byte of a double-byte character,
    // so the bytes need no pairing.
    std::size_t end = begin;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#') ++end;
    if (authorityEnd) *authorityEnd = end;
    // Any "@" byte counts, also one that reads as the second byte of a
    // double-byte character: the user part only grows by it.
    std::size_t at = end;
    while (at > begin && text[at - 1] != '@') --at;
    return at == begin ? std::string::npos : at - 1;
}

std::vector<TextRange> FindUrlPasswords(const std::string& text) {
    std::vector<TextRange> found;
    for (std::size_t marker = text.find("://"); marker != std::string::npos; marker = text.find("://", marker + 3)) {
        // Each authority ends at the "/" of the next "://" at the latest, so
        // many URLs cost no more than one pass each over their own bytes.
        const std::size_t begin = marker + 3;
        const std::size_t at = FindUrlUserPartEnd(text, begin, nullptr);
        if (at == std::string::npos) continue;
        const std::size_t colon =
            static_cast<std::size_t>(std::find(text.begin() + begin, text.begin() + at, ':') - text.begin());
        if (colon < at && at - colon > 1) found.push_back({colon + 1, at});
    }
    return found;
}

std::string MaskUrlPasswords(const std::string& text) {
    const std::vector<TextRange> passwords = FindUrlPasswords(text);
    if (passwords.empty()) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const TextRange& r : passwords) {
        out.append(text, copied, r.begin - copied);
        out += "****";
        copied = r.end;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string EscapeControlBytes(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += '%';
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace plat
