// What the link-count server reads from a request, without sockets.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Log.h"
#include "URLDB.h"
#include "VTLServer.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/strformat.h"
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
        case Escapes::kBrowsers:
            return byte >= 0x80 || byte <= 0x20 || byte == 0x7F || std::strchr("\"'<>`{}", byte) != nullptr;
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

BOOL VTLServer::IsRegistration(const std::string& target) { return StartsNoCase(target, "httpADDURL=") ? TRUE : FALSE; }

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
    static const bool filtered = (SetLogFilter(&VTLServer::KeyOutOfLog), true);
    (void)filtered;
    return key;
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

namespace {

// A byte that can spell a hexadecimal digit at some depth of "%XX" escapes:
// the digits themselves and "%". Nothing else can, so a spelling of the key
// lies within one run of these bytes, however often it was escaped.
bool IsEscapeRunByte(char c) { return c == '%' || HexValue(c) >= 0; }

// The key's runs of 8 digits, each as a number (4 bits a digit), and a
// sieve of their low 16 bits, so that a digit of a long run costs one bit
// test and only a likely match a search.
struct KeyWindows {
    std::vector<std::uint32_t> values;
    std::vector<bool> sieve = std::vector<bool>(1 << 16);

    explicit KeyWindows(const std::string& key) {
        for (std::size_t i = 0; i + 8 <= key.size(); ++i) {
            std::uint32_t value = 0;
            for (std::size_t k = i; k < i + 8; ++k) value = value << 4 | static_cast<std::uint32_t>(HexValue(key[k]));
            values.push_back(value);
            sieve[value & 0xFFFF] = true;
        }
    }
    bool Holds(std::uint32_t value) const {
        return sieve[value & 0xFFFF] && std::find(values.begin(), values.end(), value) != values.end();
    }
};

// Whether text holds 8 digits of the key in a row, letters in any case. Eight
// random digits match by chance once in 170 million: a request that holds
// them got them from the key, a whole copy or one cut by the read's end.
bool HoldsKeyDigits(const std::string& text, const KeyWindows& windows) {
    std::uint32_t value = 0;
    std::size_t inRow = 0;
    for (const char c : text) {
        const int digit = HexValue(c);
        if (digit < 0) {
            inRow = 0;
            continue;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
        if (++inRow >= 8 && windows.Holds(value)) return true;
    }
    return false;
}

// Whether the run (of IsEscapeRunByte bytes) spells 8 digits of the key as it
// stands or after decoding its escapes once, twice, ... The decodings looked
// at may hold as many bytes in all as the run: one that needs more (escaped
// three times and more, which nobody does to a link: "%25252541...")
// counts as holding the key. So a run costs at most twice one without
// escapes, however its escapes nest, and the log loses nothing it needs (a
// key escaped twice takes 0.8 of the run's bytes to decode).
bool RunSpellsKey(std::string run, const KeyWindows& windows) {
    std::size_t budget = run.size();
    while (run.size() >= 8) {
        if (HoldsKeyDigits(run, windows)) return true;
        std::string decoded = DecodeEscapes(run, false, Escapes::kAll);
        if (decoded == run) return false;
        if (decoded.size() > budget) return true;
        budget -= decoded.size();
        run = std::move(decoded);
    }
    return false;
}

// Every run of text that spells 8 digits of key, in any case and depth of
// escapes, written "****".
std::string WithoutKey(const std::string& text, const std::string& key) {
    if (key.empty()) return text;
    static const KeyWindows windows(key);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!IsEscapeRunByte(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && IsEscapeRunByte(text[end])) ++end;
        const std::string run = text.substr(i, end - i);
        out += run.size() >= 8 && RunSpellsKey(run, windows) ? std::string("****") : run;
        i = end;
    }
    return out;
}

// A range [begin, end) of a text that the log gets as "****".
using Hidden = plat::TextRange;

// The passwords of the URLs in text (plat::FindUrlPasswords, the log's own
// masker), as ranges of the text that holds it at offset.
void FindPasswords(const std::string& text, std::size_t offset, std::vector<Hidden>* hidden) {
    for (const plat::TextRange& r : plat::FindUrlPasswords(text)) hidden->push_back({offset + r.begin, offset + r.end});
}

// The password of the URL that a registration's form value stands for, as a
// range of the value as sent: the value is decoded as the registration
// decodes it, and a bare host name has "http://" put in front.
void FindFormValuePassword(const std::string& value, std::size_t offset, std::vector<Hidden>* hidden) {
    std::string decoded;
    std::vector<std::size_t> from;  // where each decoded byte begins in value
    for (std::size_t i = 0; i < value.size(); ++i) {
        from.push_back(i);
        if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            i += 2;
        } else {
            decoded += value[i] == '+' ? ' ' : value[i];
        }
    }
    from.push_back(value.size());
    const bool bare = decoded.find("://") == std::string::npos;
    const std::string url = bare ? "://" + decoded : decoded;
    std::vector<Hidden> found;
    FindPasswords(url, 0, &found);
    for (const Hidden& h : found) {
        const std::size_t b = bare ? h.begin - 3 : h.begin;
        const std::size_t e = bare ? h.end - 3 : h.end;
        hidden->push_back({offset + from[b], offset + from[e]});
    }
}

// The first segment of the request line's path, in the form a browser sends
// to a server ("GET /<segment>/...") and in the form it sends to a proxy,
// which anyone may send here too ("GET http://127.0.0.1:18888/<segment>/...");
// npos when there is none.
std::size_t FirstPathSegment(const std::string& line, std::size_t* length) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return std::string::npos;
    std::size_t from = blank + 1;
    if (from < line.size() && line[from] != '/') {
        const std::size_t scheme = line.find("://", from);
        if (scheme == std::string::npos || line.find_first_of("/ ", from) < scheme) return std::string::npos;
        from = line.find_first_of("/ ", scheme + 3);
        if (from == std::string::npos || line[from] != '/') return std::string::npos;
    }
    // A line that ends right after its blank ("GET ") has no path at all.
    if (++from > line.size()) return std::string::npos;
    const std::size_t end = std::min(line.find_first_of("/?# ", from), line.size());
    *length = end - from;
    return from;
}

// 32 hexadecimal digits in any case, as sent or escaped once: what a key
// looks like.
bool LooksLikeKey(const std::string& segment) {
    const std::string text = DecodeEscapes(segment, false, Escapes::kAll);
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (HexValue(c) < 0) return false;
    }
    return true;
}

// text[begin, end) for the log: the hidden ranges in it written "****",
// control bytes escaped, then every spelling of the key taken out.
std::string Logged(const std::string& text, std::size_t begin, std::size_t end, std::vector<Hidden> hidden) {
    std::sort(hidden.begin(), hidden.end(), [](const Hidden& x, const Hidden& y) { return x.begin < y.begin; });
    std::string out;
    std::size_t at = begin;
    for (const Hidden& h : hidden) {
        const std::size_t b = std::max(h.begin, at);
        const std::size_t e = std::min(h.end, end);
        if (e <= b) continue;
        out.append(text, at, b - at);
        out += "****";
        at = e;
    }
    if (at < end) out.append(text, at, end - at);
    return VTLServer::LoggedText(out);
}

// The first segment of the request line's path in the origin form, where the
// key stands as Vantelo's pages write it ("GET /<key>/http://FIND"); "" when
// there is none.
std::string KeySegment(const std::string& line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank + 1 >= line.size() || line[blank + 1] != '/') return std::string();
    const std::size_t end = std::min(line.find_first_of("/?# ", blank + 2), line.size());
    return line.substr(blank + 2, end - blank - 2);
}

bool NameIs(const std::string& line, std::size_t colon, const char* name) {
    return colon == std::strlen(name) && StartsNoCase(line, name);
}

}  // namespace

VTLServer::ParsedRequest VTLServer::ReadRequest(const std::string& bytes) {
    ParsedRequest r;
    if (bytes.empty()) {
        r.fault = ParsedRequest::kEmpty;
        return r;
    }
    // The head: the request line, then header lines up to the first empty
    // one, where the socket layer's reads stop too (plat::FindHeadEnd).
    // Lines end in LF, a CR before it taken off.
    const std::size_t headEnd = plat::FindHeadEnd(bytes);
    r.whole = headEnd != std::string::npos;
    const std::size_t headBytes = r.whole ? headEnd : bytes.size();
    std::string line;
    bool haveLine = false;
    bool haveHost = false, haveDest = false, haveUser = false;
    for (std::size_t at = 0; at < headBytes;) {
        const std::size_t found = bytes.find('\n', at);
        const std::size_t lf = found < headBytes ? found : std::string::npos;
        const std::size_t stop = lf == std::string::npos ? headBytes : lf;
        std::string text = bytes.substr(at, stop - at);
        if (lf != std::string::npos && !text.empty() && text.back() == '\r') text.pop_back();
        at = lf == std::string::npos ? headBytes : lf + 1;
        if (!haveLine) {
            line = std::move(text);
            haveLine = true;
            continue;
        }
        if (lf == std::string::npos) break;  // a header line without its end
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) continue;
        const std::string value = plat::TrimSpace(text.substr(colon + 1));
        // The first line of each name counts.
        if (!haveHost && NameIs(text, colon, "Host")) {
            r.host = value;
            haveHost = true;
        } else if (!haveDest && NameIs(text, colon, "Sec-Fetch-Dest")) {
            r.fetchDest = value;
            haveDest = true;
        } else if (!haveUser && NameIs(text, colon, "Sec-Fetch-User")) {
            r.fetchUser = value;
            haveUser = true;
        }
    }
    // A request line that lost its CR LF to the read's end keeps no CR either.
    if (!line.empty() && line.back() == '\r') line.pop_back();

    const std::size_t blank = line.find(' ');
    r.method = line.substr(0, blank);
    r.key = KeySegment(line);
    r.keyed = IsCommandKey(r.key) != FALSE;

    // The target: from the line's first "http" to its first " HTTP"; a
    // header further down ("Referer: http...") never supplies it.
    const std::size_t i = line.find("http");
    const std::size_t j = line.find(" HTTP");
    std::size_t targetBegin = 0, targetEnd = 0;
    if (i == std::string::npos) {
        r.fault = ParsedRequest::kNoTarget;
    } else if (j == std::string::npos) {
        r.fault = ParsedRequest::kNoTargetEnd;
    } else {
        if (j > i) {
            targetBegin = i;
            targetEnd = j;
            r.target = line.substr(i, j - i);
        }
        r.fault = r.whole ? ParsedRequest::kNone : ParsedRequest::kNotWhole;
    }

    // What the log never gets: the first path segment when it looks like a
    // key, and the password of every URL in the target (of the URL a form
    // value stands for, too).
    std::vector<Hidden> hidden;
    std::size_t length = 0;
    const std::size_t segment = FirstPathSegment(line, &length);
    if (segment != std::string::npos && LooksLikeKey(line.substr(segment, length))) {
        hidden.push_back({segment, segment + length});
    }
    if (IsRegistration(r.target)) {
        const std::size_t k = r.target.find("ADDURL=");
        if (k != std::string::npos) FindFormValuePassword(r.target.substr(k + 7), targetBegin + k + 7, &hidden);
    } else {
        FindPasswords(r.target, targetBegin, &hidden);
    }
    r.loggedLine = Logged(line, 0, line.size(), hidden);
    r.loggedTarget = Logged(line, targetBegin, targetEnd, hidden);
    return r;
}

bool VTLServer::IsKeyedRequest(const std::string& bytes) {
    // The request line as ReadRequest takes it: up to the first LF (a CR
    // there would end no key).
    return IsCommandKey(KeySegment(bytes.substr(0, bytes.find('\n')))) != FALSE;
}

BOOL VTLServer::IsPageLoad(const ParsedRequest& request) {
    const std::string& destination = request.fetchDest;
    if (destination.empty() || plat::AsciiEqualNoCase(destination, "document")) return TRUE;
    if (plat::AsciiEqualNoCase(destination, "frame") || plat::AsciiEqualNoCase(destination, "iframe")) {
        return request.fetchUser == "?1" ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL VTLServer::IsOwnHost(const ParsedRequest& request, unsigned port) {
    const std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        if (plat::AsciiEqualNoCase(request.host, name + suffix)) return TRUE;
        if (port == 80 && plat::AsciiEqualNoCase(request.host, name)) return TRUE;
    }
    return FALSE;
}

std::string VTLServer::LoggedText(const std::string& text) {
    if (text.size() <= kLoggedTextBytes) return WithoutKey(plat::EscapeControlBytes(text), GetCommandKey());
    // Cut before the work, never inside a double-byte character: what the
    // log and the key filter take from one request is bounded, whatever it
    // sent.
    std::size_t end = 0;
    while (end < kLoggedTextBytes) {
        const std::size_t step = plat::IsDoubleByteAt(text, end) ? 2 : 1;
        if (end + step > kLoggedTextBytes) break;
        end += step;
    }
    return WithoutKey(plat::EscapeControlBytes(text.substr(0, end)), GetCommandKey()) +
           plat::Format("...(以下略、全%uバイト)", static_cast<unsigned>(text.size()));
}

std::string VTLServer::KeyOutOfLog(const std::string& line) { return WithoutKey(line, GetCommandKey()); }

std::string VTLServer::LoggedURL(const std::string& url) {
    std::vector<Hidden> hidden;
    FindPasswords(url, 0, &hidden);
    return Logged(url, 0, url.size(), hidden);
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
        if (queryAsUtf8 && rest.empty()) break;  // no query to take as UTF-8
        for (const Escapes which : {Escapes::kNonAscii, Escapes::kBrowsers}) {
            const std::string decodedPath = DecodeEscapes(path, false, which);
            // No conversion of it is shorter than a third of it (a character
            // of UTF-8 is at most three bytes of one in Shift_JIS), once the
            // blanks at its end that the database drops are left out: a path
            // too long for every stored URL is not converted at all.
            std::size_t kept = decodedPath.size();
            while (rest.empty() && kept > 0 &&
                   (decodedPath[kept - 1] == '\0' || plat::AsciiIsSpace(static_cast<unsigned char>(decodedPath[kept - 1])))) {
                --kept;
            }
            if ((kept + 2) / 3 > maxLength) continue;
            std::string form;
            if (!plat::Utf8ToSjisStrict(decodedPath, &form)) continue;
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

    // Stored as typed once it parses: a URL rebuilt from its parts would
    // lose the user and the password (and with them the site's Basic
    // authorization) and change what the user sees in the database.
    plat::ParsedUrl parsed;
    if (!plat::ParseUrl(u, &parsed)) return FALSE;
    if (parsed.scheme != plat::UrlScheme::kHttp && parsed.scheme != plat::UrlScheme::kHttps) return FALSE;
    // In the form the database keeps (blanks at its end go), so that the
    // URL counted, stored and opened is one.
    *url = ArrayControl::StoredURL(u);
    return TRUE;
}
