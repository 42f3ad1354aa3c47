#include "EncodingString.h"

#include <cstring>
#include <new>
#include <vector>

#include "Log.h"
#include "platform/codepage.h"
#include "platform/jis.h"

std::atomic<int> EncodingString::m_nEucThreshold{3};

namespace {

typedef unsigned char uchar;

const char kEsc = 0x1B;
// The JIS escape sequences; the first three open two-byte segments.
const char* const kJisEscapes[7] = {"\x1B$@", "\x1B$B", "\x1B$D", "\x1B(J", "\x1B(B", "\x1B(H", "\x1B(I"};
const int kTwoByteEscapes = 3;

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uchar At(const std::string& s, std::size_t i) { return static_cast<uchar>(s[i]); }

// Index of the escape sequence at text[pos], or -1.
int EscapeAt(const std::string& text, std::size_t pos) {
    if (pos + 3 > text.size()) return -1;
    for (int k = 0; k < 7; ++k) {
        if (text.compare(pos, 3, kJisEscapes[k]) == 0) return k;
    }
    return -1;
}

bool HasJisEscape(const std::string& text) {
    for (std::size_t pos = text.find(kEsc); pos != std::string::npos; pos = text.find(kEsc, pos + 1)) {
        if (EscapeAt(text, pos) >= 0) return true;
    }
    return false;
}

void AppendCode(std::string& out, unsigned code) {
    out += static_cast<char>((code >> 8) & 0xFF);
    out += static_cast<char>(code & 0xFF);
}

// The rule for a byte that starts no character of its encoding: printable
// ASCII is kept (letters upper-cased when asked), anything else dropped.
void AppendSingle(std::string& out, uchar c, BOOL upper) {
    if (upper && plat::AsciiIsAlpha(c)) {
        out += plat::AsciiToUpper(static_cast<char>(c));
    } else if (plat::AsciiIsPrint(c)) {
        out += static_cast<char>(c);
    }
}

// A byte AppendSingle would copy unchanged.
bool IsKeptAsIs(uchar c, BOOL upper) { return plat::AsciiIsPrint(c) && !(upper && plat::AsciiIsAlpha(c)); }

void AppendZenkaku(std::string& out, uchar c) {
    const unsigned code = plat::HankakuToZenkaku(c);
    if (code != 0) AppendCode(out, code);
}

// Appends the Shift_JIS form of a JIS X 0208 code when there is one.
void AppendJis(std::string& out, unsigned jis) {
    const unsigned sjis = plat::JisToSjis(jis);
    if (sjis != 0 && EncodingString::IsSJISPair(static_cast<uchar>(sjis >> 8), static_cast<uchar>(sjis & 0xFF))) {
        AppendCode(out, sjis);
    }
}

// Appends the Shift_JIS form of a JIS X 0212 character when code page 932
// has one.
void AppendJis0212(std::string& out, unsigned jis) {
    const unsigned sjis = plat::Jis0212ToSjis(jis);
    if (sjis != 0) AppendCode(out, sjis);
}

// Continuation bytes that a UTF-8 lead byte announces; -1 for a byte that
// cannot start a character (0x80-0xBF).
int Utf8Followers(uchar c) {
    if (c < 0x80) return 0;
    if (c < 0xC0) return -1;
    if (c < 0xE0) return 1;
    if (c < 0xF0) return 2;
    if (c < 0xF8) return 3;
    if (c < 0xFC) return 4;
    if (c < 0xFE) return 5;
    return 0;  // 0xFE and 0xFF stand for themselves
}

bool IsContinuation(uchar c) { return c >= 0x80 && c <= 0xBF; }

// The runs a conversion does under a guard: out is replaced only when the
// whole result is built, so out may be the input object, and running out of
// memory leaves out empty.
template <typename F>
void Guarded(std::string& out, F build) {
    try {
        std::string result;
        build(result);
        out.swap(result);
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
    }
}

}  // namespace

bool EncodingString::IsSJISPair(uchar b1, uchar b2) {
    return ((b1 >= 0x81 && b1 <= 0x9F) || (b1 >= 0xE0 && b1 <= 0xFC)) && b2 >= 0x40 && b2 <= 0xFC;
}

bool EncodingString::IsEUCPair(uchar b1, uchar b2) { return b1 >= 0xA1 && b1 <= 0xFE && b2 >= 0xA1 && b2 <= 0xFE; }

bool EncodingString::IsEUCKanaPair(uchar b1, uchar b2) { return b1 == 0x8E && b2 >= 0xA1 && b2 <= 0xDF; }

bool EncodingString::IsHankakuByte(uchar b) { return b >= 0xA1 && b <= 0xDF; }

// ---------------------------------------------------------------- detection

int EncodingString::CheckUTF8(const std::string& text) {
    bool sawLead = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const uchar c = At(text, i);
        const int followers = Utf8Followers(c);
        if (followers < 0) return 0;
        if (c >= 0xC0 && c <= 0xFD) sawLead = true;
        ++i;
        for (int k = 0; k < followers; ++k, ++i) {
            if (i >= text.size() || !IsContinuation(At(text, i))) return 0;
        }
    }
    return sawLead ? 4 : 0;
}

int EncodingString::CheckEUC(const std::string& text) {
    const int threshold = m_nEucThreshold.load(std::memory_order_relaxed);
    int pairs = 0;
    std::size_t i = 0;
    while (i + 1 < text.size()) {
        const uchar b1 = At(text, i);
        const uchar b2 = At(text, i + 1);
        if (b1 <= 0x80) {
            ++i;
        } else if (IsEUCPair(b1, b2)) {
            ++pairs;
            if (threshold != 0 && pairs > threshold) return 3;
            i += 2;
        } else if (IsHankakuByte(b1)) {
            ++i;
        } else if (IsSJISPair(b1, b2)) {
            return 2;
        } else {
            ++i;
        }
    }
    return 0;
}

namespace {

// A reading of a text in one encoding: the bytes that form no character of
// it, and how rare its characters are in Japanese text (the sum of a cost
// per character, 0 for the commonest).
struct Reading {
    long long invalid = 0;
    long long rarity = 0;
    // UTF-8 only: characters of more than one byte; of them kana, kanji and
    // full-width forms; of Latin script; of Latin script beside an ASCII
    // letter or digit.
    long long multibyte = 0;
    long long japanese = 0;
    long long latin = 0;
    long long latinInWord = 0;
    long long pairs = 0;  // EUC-JP only: JIS X 0208 pairs, as detection counts them
    bool operator<(const Reading& other) const {
        return invalid != other.invalid ? invalid < other.invalid : rarity < other.rarity;
    }
};

// How rare a Shift_JIS double-byte character is, by its lead byte.
int SjisPairCost(uchar lead) {
    if ((lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x98)) return 0;  // kana, signs, first level
    if (lead == 0x87 || (lead >= 0x99 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)) return 2;  // second level
    if (lead == 0xED || lead == 0xEE || (lead >= 0xFA && lead <= 0xFC)) return 4;  // IBM's kanji
    return 6;  // no character, or the user's own
}

// The same for an EUC-JP pair, by its row byte.
int EucPairCost(uchar row) {
    if (row <= 0xA5 || (row >= 0xB0 && row <= 0xCF)) return 0;                // signs, kana, first level
    if (row <= 0xA8 || row == 0xAD || (row >= 0xD0 && row <= 0xF4)) return 2;  // Greek, lines, NEC, second level
    return 6;
}

// How rare a character of UTF-8 is in the titles of a Japanese user.
int UnicodeCost(unsigned long cp) {
    const bool common = (cp >= 0xA0 && cp <= 0x52F) || (cp >= 0x1E00 && cp <= 0x1EFF) ||
                        (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x33FF) ||
                        (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                        (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
                        (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x1F000 && cp <= 0x1FAFF) ||
                        (cp >= 0x20000 && cp <= 0x2FFFF);
    return common ? 0 : 3;
}

// What Japanese text is written in: kana, kanji and the full- and
// half-width forms. Accented Latin letters (what pairs of Shift_JIS
// half-width katakana form in UTF-8) and other scripts are not.
bool IsJapaneseCodePoint(unsigned long cp) {
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF01 && cp <= 0xFFEF);
}

// What Latin-script text holds beside ASCII: accented letters, their
// marks, and the punctuation, currency and letterlike signs of such text.
bool IsLatinScriptCodePoint(unsigned long cp) {
    return (cp >= 0xA0 && cp <= 0x24F) || (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1E00 && cp <= 0x1EFF) ||
           (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x20A0 && cp <= 0x20CF) || (cp >= 0x2100 && cp <= 0x214F);
}

bool IsAsciiAlnum(uchar c) { return plat::AsciiIsAlpha(c) || plat::AsciiIsDigit(c); }

Reading SjisReading(const std::string& text) {
    Reading r;
    for (std::size_t i = 0; i < text.size();) {
        const uchar c = At(text, i);
        if (c < 0x80) {
            ++i;
        } else if (EncodingString::IsHankakuByte(c)) {
            r.rarity += c <= 0xA5 ? 3 : 1;  // 0xA1-0xA5 are signs, rare beside the kana
            ++i;
        } else if (plat::IsDoubleByteAt(text, i)) {
            r.rarity += SjisPairCost(c);
            i += 2;
        } else {
            ++r.invalid;
            ++i;
        }
    }
    return r;
}

Reading EucReading(const std::string& text) {
    Reading r;
    for (std::size_t i = 0; i < text.size();) {
        const uchar c = At(text, i);
        const uchar next = i + 1 < text.size() ? At(text, i + 1) : 0;
        if (c < 0x80) {
            ++i;
        } else if (EncodingString::IsEUCPair(c, next)) {
            r.rarity += EucPairCost(c);
            ++r.pairs;
            i += 2;
        } else if (EncodingString::IsEUCKanaPair(c, next)) {
            r.rarity += 1;
            i += 2;
        } else if (c == 0x8F && i + 2 < text.size() && EncodingString::IsEUCPair(next, At(text, i + 2))) {
            r.rarity += 4;  // JIS X 0212, which Shift_JIS cannot hold
            i += 3;
        } else {
            ++r.invalid;
            ++i;
        }
    }
    return r;
}

Reading Utf8Reading(const std::string& text) {
    Reading r;
    for (std::size_t i = 0; i < text.size();) {
        const uchar c = At(text, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Only the shortest forms of the code points up to U+10FFFF.
        const int followers = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        bool valid = followers > 0 && i + static_cast<std::size_t>(followers) < text.size();
        unsigned long cp = valid ? (c & (0x3Fu >> followers)) : 0;
        for (int k = 1; valid && k <= followers; ++k) {
            const uchar b = At(text, i + static_cast<std::size_t>(k));
            valid = IsContinuation(b);
            cp = (cp << 6) | (b & 0x3Fu);
        }
        static const unsigned long kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (valid) valid = cp >= kSmallest[followers] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid) {
            ++r.invalid;
            ++i;
            continue;
        }
        const std::size_t end = i + 1 + static_cast<std::size_t>(followers);
        r.rarity += UnicodeCost(cp);
        ++r.multibyte;
        if (IsJapaneseCodePoint(cp)) ++r.japanese;
        if (IsLatinScriptCodePoint(cp)) {
            ++r.latin;
            if ((i > 0 && IsAsciiAlnum(At(text, i - 1))) || (end < text.size() && IsAsciiAlnum(At(text, end)))) {
                ++r.latinInWord;
            }
        }
        i = end;
    }
    return r;
}

// JIS is seven bits: every byte of 0x80 and more is none of its characters.
Reading JisReading(const std::string& text) {
    Reading r;
    for (const char c : text) {
        if (static_cast<uchar>(c) >= 0x80) ++r.invalid;
    }
    return r;
}

// The reading of text in encoding (1-5): ASCII as Shift_JIS (ours, and what
// a page without high bytes is read as).
Reading ReadingIn(const std::string& text, int encoding) {
    switch (encoding) {
    case ENCODE_EUC: return EucReading(text);
    case ENCODE_UTF8: return Utf8Reading(text);
    case ENCODE_JIS: return JisReading(text);
    default: return SjisReading(text);
    }
}

bool HasHighByte(const std::string& text) {
    for (const char c : text) {
        if (static_cast<uchar>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

int EncodingString::CheckWholeTextEncoding(const std::string& text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return ENCODE_UTF8;
    if (!HasHighByte(text)) return HasJisEscape(text) ? ENCODE_JIS : ENCODE_ASCII;
    int best = ENCODE_UTF8;
    Reading bestReading = Utf8Reading(text);
    const Reading sjis = SjisReading(text);
    if (sjis < bestReading) {
        best = ENCODE_SJIS;
        bestReading = sjis;
    }
    if (EucReading(text) < bestReading) best = ENCODE_EUC;
    return best;
}

bool EncodingString::ReadsCleanly(const std::string& text, int encoding) {
    if (encoding < ENCODE_ASCII || encoding > ENCODE_JIS) return false;
    // Escape sequences are JIS's: the text is JIS whatever else it holds.
    if (encoding != ENCODE_JIS && HasJisEscape(text)) return false;
    if (encoding == ENCODE_ASCII) return !HasHighByte(text);
    return ReadingIn(text, encoding).invalid == 0;
}

bool EncodingString::ReadsAsUtf8(const std::string& text, int encoding) {
    const Reading utf8 = Utf8Reading(text);
    if (utf8.invalid > 0 || utf8.multibyte == 0) return false;
    const Reading own = ReadingIn(text, encoding);
    if (own.invalid > 0) return true;
    if (utf8.japanese > 0 && utf8.rarity < own.rarity) return true;
    return utf8.latin == utf8.multibyte && utf8.latinInWord > 0;
}

int EncodingString::CheckPageEncoding(const std::string& text, int declared) {
    if (declared < ENCODE_SJIS || declared > ENCODE_JIS) return ENCODE_DETECT;
    if (!HasHighByte(text)) return HasJisEscape(text) ? ENCODE_JIS : declared;
    if (declared != ENCODE_UTF8 && ReadsAsUtf8(text, declared)) return ENCODE_UTF8;
    const Reading own = ReadingIn(text, declared);
    if (declared == ENCODE_UTF8 && own.invalid == 0) return ENCODE_UTF8;
    if (declared != ENCODE_EUC) {
        // EUC-JP bytes are mostly valid Shift_JIS too (half-width katakana
        // and kanji): as many pairs as make detection say EUC-JP say it here.
        const int threshold = m_nEucThreshold.load(std::memory_order_relaxed);
        const Reading euc = EucReading(text);
        if (euc.invalid == 0 && threshold != 0 && euc.pairs > threshold) return ENCODE_EUC;
    }
    if (own.invalid == 0) return declared;
    // Saved again in another encoding when most of its lines that hold high
    // bytes are not in the declared one; a few such lines among many that
    // are (an edit in another encoding) are each read for what they are.
    long lines = 0, foreign = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (HasHighByte(line)) {
            ++lines;
            if (ReadingIn(line, declared).invalid > 0) ++foreign;
        }
        begin = end + 1;
    }
    return foreign * 2 > lines ? ENCODE_DETECT : declared;
}

int EncodingString::CheckDeclaredTextEncoding(const std::string& text, int declared) {
    const int encoding = CheckPageEncoding(text, declared);
    return encoding != ENCODE_DETECT ? encoding : CheckWholeTextEncoding(text);
}

int EncodingString::EncodingOfCharset(const std::string& name) {
    static const struct {
        const char* name;
        int encoding;
    } kNames[] = {
        {"utf-8", ENCODE_UTF8},        {"utf8", ENCODE_UTF8},           {"shift_jis", ENCODE_SJIS},
        {"shift-jis", ENCODE_SJIS},    {"sjis", ENCODE_SJIS},           {"x-sjis", ENCODE_SJIS},
        {"ms_kanji", ENCODE_SJIS},     {"csshiftjis", ENCODE_SJIS},     {"windows-31j", ENCODE_SJIS},
        {"cp932", ENCODE_SJIS},        {"ms932", ENCODE_SJIS},          {"x-ms-cp932", ENCODE_SJIS},
        {"euc-jp", ENCODE_EUC},        {"x-euc-jp", ENCODE_EUC},        {"eucjp", ENCODE_EUC},
        {"cseucpkdfmtjapanese", ENCODE_EUC}, {"iso-2022-jp", ENCODE_JIS}, {"csiso2022jp", ENCODE_JIS},
    };
    for (const auto& n : kNames) {
        if (plat::AsciiEqualNoCase(name, n.name)) return n.encoding;
    }
    return 0;
}

namespace {

bool StartsWithNoCase(const std::string& text, std::size_t at, const char* word) {
    const std::size_t n = std::char_traits<char>::length(word);
    return at + n <= text.size() && plat::AsciiEqualNoCase(text.substr(at, n), word);
}

// The value of the first "charset=" parameter in text[begin, end) (a
// Content-Type value, or a META tag), without quotes; empty when none.
std::string CharsetIn(const std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at + 7 <= end; ++at) {
        if (!StartsWithNoCase(text, at, "charset")) continue;
        std::size_t v = at + 7;
        while (v < end && (text[v] == ' ' || text[v] == '\t')) ++v;
        if (v >= end || text[v] != '=') continue;
        ++v;
        while (v < end && (text[v] == ' ' || text[v] == '\t' || text[v] == '"' || text[v] == '\'')) ++v;
        std::size_t stop = v;
        while (stop < end && std::strchr(" \t\r\n\"';,/>", text[stop]) == nullptr) ++stop;
        return text.substr(v, stop - v);
    }
    return std::string();
}

// The charset of the reply's first "Content-Type" line; empty when none.
std::string HeaderCharset(const std::string& header) {
    for (std::size_t at = 0; at < header.size();) {
        std::size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        if (StartsWithNoCase(header, at, "content-type:")) return CharsetIn(header, at + 13, end);
        at = end + 1;
    }
    return std::string();
}

// The charset that a META tag declares ("<meta http-equiv=... content=
// \"text/html; charset=x\">" or "<meta charset=x>", in any case), looked for
// in the page's head: before its body, or before the first list of a
// bookmark page; empty when there is none.
std::string MetaCharset(const std::string& page) {
    for (std::size_t lt = page.find('<'); lt != std::string::npos; lt = page.find('<', lt + 1)) {
        if (StartsWithNoCase(page, lt, "<body") || page.compare(lt, 4, "<DL>") == 0) break;
        if (!StartsWithNoCase(page, lt, "<meta")) continue;
        std::size_t gt = page.find('>', lt);
        if (gt == std::string::npos) gt = page.size();
        const std::string charset = CharsetIn(page, lt + 5, gt);
        if (!charset.empty()) return charset;
    }
    return std::string();
}

}  // namespace

int EncodingString::DeclaredEncoding(const std::string& header, const std::string& page) {
    const int declared = EncodingOfCharset(HeaderCharset(header));
    return declared != 0 ? declared : EncodingOfCharset(MetaCharset(page));
}

int EncodingString::CheckEncodingType(const std::string& text) {
    WriteLog(5, "EncodingString::CheckEncodingType 自動判別の開始");
    int result = 0;
    bool high = false;
    for (const char c : text) {
        if (static_cast<uchar>(c) >= 0x80) {
            high = true;
            break;
        }
    }
    if (high) {
        if (CheckUTF8(text) == 4) {
            WriteLog(5, "EncodingString::CheckEncodingType Unicodeと認識されました。");
            result = 4;
        } else {
            result = CheckEUC(text);
            if (result == 2) {
                WriteLog(5, "EncodingString::CheckEncodingType SJISと認識されました。");
            } else if (result == 3) {
                WriteLog(5, "EncodingString::CheckEncodingType EUCと認識されました。");
            } else {
                WriteLog(5, "EncodingString::CheckEncodingType JISで半角カナが混じっている?");
            }
        }
    }
    if (result == 0) result = HasJisEscape(text) ? 5 : 1;
    WriteLog(5, "EncodingString::CheckEncodingType 自動判別終了(%d) ", result);
    return result;
}

// ---------------------------------------------------------------- conversions

void EncodingString::ConvertSJISToUpper(std::string& out, const std::string& in, BOOL upper) {
    Guarded(out, [&](std::string& r) {
        r.reserve(in.size() + in.size() / 4);
        std::size_t i = 0;
        while (i < in.size()) {
            const uchar c = At(in, i);
            if (IsKeptAsIs(c, upper)) {
                // A run of printable ASCII that stays as it is goes at once.
                std::size_t end = i + 1;
                while (end < in.size() && IsKeptAsIs(At(in, end), upper)) ++end;
                r.append(in, i, end - i);
                i = end;
                continue;
            }
            if (i + 1 < in.size() && IsSJISPair(c, At(in, i + 1))) {
                r.append(in, i, 2);
                i += 2;
                continue;
            }
            if (IsHankakuByte(c)) {
                AppendZenkaku(r, c);
            } else {
                AppendSingle(r, c, upper);
            }
            ++i;
        }
    });
}

void EncodingString::ConvertEUC2SJIS(std::string& out, const std::string& in, BOOL upper) {
    Guarded(out, [&](std::string& r) {
        r.reserve(in.size());
        std::size_t i = 0;
        while (i < in.size()) {
            const uchar b1 = At(in, i);
            if (i + 1 < in.size()) {
                const uchar b2 = At(in, i + 1);
                if (b1 == 0x8F && i + 2 < in.size() && IsEUCPair(b2, At(in, i + 2))) {
                    // JIS X 0212, whose codes would read as other characters of JIS X 0208.
                    AppendJis0212(r, ((b2 & 0x7Fu) << 8) | (At(in, i + 2) & 0x7Fu));
                    i += 3;
                    continue;
                }
                if (IsEUCPair(b1, b2)) {
                    AppendJis(r, ((b1 & 0x7Fu) << 8) | (b2 & 0x7Fu));
                    i += 2;
                    continue;
                }
                if (IsEUCKanaPair(b1, b2)) {
                    AppendZenkaku(r, b2);
                    i += 2;
                    continue;
                }
            }
            AppendSingle(r, b1, upper);
            ++i;
        }
    });
}

void EncodingString::ConvertJIS2SJIS(std::string& out, const std::string& in, BOOL upper) {
    Guarded(out, [&](std::string& r) {
        // The character set each sequence designates: JIS X 0212 ("D"), in
        // its proper four-byte form too, and the half-width katakana of
        // JIS X 0201 (ESC ( I) are told apart from the others, whose codes
        // would read as other characters.
        enum Set { kSingle, kKana, kJis0208, kJis0212 };
        struct Mark {
            std::size_t pos;
            std::size_t length;
            Set set;
        };
        std::vector<Mark> marks;
        for (std::size_t pos = in.find(kEsc); pos != std::string::npos;) {
            const int k = EscapeAt(in, pos);
            if (k >= 0) {
                const Set set = k == 2 ? kJis0212 : k == 6 ? kKana : k < kTwoByteEscapes ? kJis0208 : kSingle;
                marks.push_back({pos, 3, set});
                pos = in.find(kEsc, pos + 2);
            } else if (in.compare(pos, 4, "\x1B$(D") == 0) {
                marks.push_back({pos, 4, kJis0212});
                pos = in.find(kEsc, pos + 2);
            } else {
                // An ESC that opens nothing may be followed at once by one that does.
                pos = in.find(kEsc, pos + 1);
            }
        }
        if (marks.empty()) {
            r = in;
            return;
        }
        r.reserve(in.size());
        r.append(in, 0, marks[0].pos);
        for (std::size_t m = 0; m < marks.size(); ++m) {
            const std::size_t begin = marks[m].pos + marks[m].length;
            const std::size_t end = m + 1 < marks.size() ? marks[m + 1].pos : in.size();
            if (marks[m].set == kSingle) {
                for (std::size_t i = begin; i < end; ++i) AppendSingle(r, At(in, i), upper);
                continue;
            }
            if (marks[m].set == kKana) {
                // The same katakana as Shift_JIS's half-width ones, which
                // the clean-up makes full-width; the set's other codes hold
                // no character.
                for (std::size_t i = begin; i < end; ++i) {
                    const uchar c = At(in, i);
                    if (c >= 0x21 && c <= 0x5F) {
                        AppendZenkaku(r, c | 0x80);
                    } else if (IsHankakuByte(c)) {
                        AppendZenkaku(r, c);
                    } else if (c < 0x60 || c > 0x7E) {
                        AppendSingle(r, c, upper);
                    }
                }
                continue;
            }
            std::size_t i = begin;
            while (i < end) {
                const uchar c = At(in, i);
                if (c == '\r' || c == '\n') {
                    ++i;
                } else if (IsHankakuByte(c)) {
                    AppendZenkaku(r, c);
                    ++i;
                } else if (i + 1 < end) {
                    const unsigned code = (static_cast<unsigned>(c) << 8) | At(in, i + 1);
                    if (marks[m].set == kJis0212) {
                        AppendJis0212(r, code);
                    } else {
                        AppendJis(r, code);
                    }
                    i += 2;
                } else {
                    // A lone last byte has no partner inside its segment.
                    ++i;
                }
            }
        }
    });
}

void EncodingString::ConvertUTF8ToSJIS(std::string& out, const std::string& in, BOOL upper) {
    (void)upper;  // the clean-up after the conversion always keeps letter case
    std::string sjis;
    Guarded(sjis, [&](std::string& r) {
        if (in.empty()) return;
        std::u16string units;
        units.reserve(in.size());
        // A broken character (a stray continuation byte, a lead byte with
        // fewer continuation bytes than it announces, which it takes along,
        // an overlong form) becomes one "?", as a character without a
        // Shift_JIS form does, and what follows it is read on.
        std::size_t i = 0;
        while (i < in.size()) {
            const uchar c = At(in, i);
            const int followers = Utf8Followers(c);
            int got = 0;
            while (got < followers && i + 1 + got < in.size() && IsContinuation(At(in, i + 1 + got))) ++got;
            if (followers < 0 || got < followers) {
                units += u'?';
                i += 1 + static_cast<std::size_t>(got);
                continue;
            }
            unsigned long cp;
            if (followers == 0) {
                cp = c;
            } else {
                cp = c & (0x3Fu >> followers);
                for (int k = 1; k <= followers; ++k) cp = (cp << 6) | (At(in, i + k) & 0x3Fu);
            }
            // The smallest code point each length may carry.
            static const unsigned long kShortest[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
            // Nothing beyond 16 bits, nor half a surrogate pair, has a
            // Shift_JIS form: such a character becomes "?".
            if (cp < kShortest[followers] || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = '?';
            units += static_cast<char16_t>(cp);
            i += 1 + static_cast<std::size_t>(followers);
        }
        r = plat::Utf16ToSjis(units);
        if (r.empty() && !units.empty()) {
            WriteSystemErrorLog("EncodingString::ConvertUTF82SJIS 変換に失敗しました。");
        }
    });
    ConvertSJISToUpper(out, sjis, FALSE);
}

void EncodingString::ConvertSJIS2UTF8(std::string& out, const std::string& in, BOOL upper) {
    (void)upper;
    Guarded(out, [&](std::string& r) {
        if (in.empty()) return;
        const std::u16string units = plat::SjisToUtf16(in);
        if (units.empty()) {
            WriteSystemErrorLog("EncodingString::ConvertSJIS2UTF8 変換後のサイズが確保できない");
            return;
        }
        r.reserve(units.size() * 3);
        for (const char16_t u : units) {
            if (u < 0x80) {
                r += static_cast<char>(u);
            } else if (u < 0x800) {
                r += static_cast<char>(0xC0 | (u >> 6));
                r += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                r += static_cast<char>(0xE0 | (u >> 12));
                r += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                r += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
    });
}

int EncodingString::Convert(int code, std::string& out, const std::string& in, BOOL upper) {
    try {
        return code >= CONVERT_JIS2SJIS ? ConvertByCode(code, out, in, upper) : ConvertAuto(code, out, in, upper);
    } catch (const std::bad_alloc&) {
        // Only the log lines around the conversions can still get here.
        out.clear();
        return 0;
    }
}

int EncodingString::ConvertByCode(int code, std::string& out, const std::string& in, BOOL upper) {
    WriteLog(5, "EncodingString::Convert 手動で変換　開始");
    switch (code) {
    case CONVERT_JIS2SJIS: {
        std::string sjis;
        ConvertJIS2SJIS(sjis, in, upper);
        ConvertSJISToUpper(out, sjis, upper);
        break;
    }
    case CONVERT_EUC2SJIS:
    case CONVERT_EUC2SJIS_2:
        ConvertEUC2SJIS(out, in, upper);
        break;
    case CONVERT_UTF82SJIS:
        ConvertUTF8ToSJIS(out, in, upper);
        break;
    case CONVERT_SJIS2UTF8:
        ConvertSJIS2UTF8(out, in, upper);
        break;
    default:
        ConvertSJISToUpper(out, in, upper);
        break;
    }
    WriteLog(5, "EncodingString::Convert 手動で変換(%d)　終了", code);
    return 1;
}

int EncodingString::ConvertAuto(int kind, std::string& out, const std::string& in, BOOL upper) {
    WriteLog(5, "EncodingString::Convert(Auto) 自動検出開始");
    if (in.empty()) {
        out.clear();
        WriteLog(5, "EncodingString::Convert(Auto) 自動検出(%d) 終了", kind);
        return 0;
    }
    if (kind == ENCODE_DETECT) kind = CheckEncodingType(in);
    int result = 0;
    switch (kind) {
    case ENCODE_UTF8:
        ConvertByCode(CONVERT_UTF82SJIS, out, in, upper);
        result = 1;
        break;
    case ENCODE_EUC:
        ConvertByCode(CONVERT_EUC2SJIS, out, in, upper);
        result = 1;
        break;
    case ENCODE_SJIS:
        ConvertSJISToUpper(out, in, upper);
        break;
    case ENCODE_JIS: {
        std::string sjis;
        ConvertJIS2SJIS(sjis, in, upper);
        ConvertSJISToUpper(out, sjis, upper);
        break;
    }
    default:
        ConvertSJISToUpper(out, in, FALSE);
        break;
    }
    WriteLog(5, "EncodingString::Convert(Auto) 自動検出(%d) 終了", kind);
    return result;
}

// ---------------------------------------------------------------- Base64 and the kana test

std::string EncodingString::EncodeBase64(const std::string& text) {
    std::string out;
    out.reserve((text.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= text.size(); i += 3) {
        const unsigned v = (At(text, i) << 16) | (At(text, i + 1) << 8) | At(text, i + 2);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += kBase64Alphabet[(v >> 6) & 0x3F];
        out += kBase64Alphabet[v & 0x3F];
    }
    const std::size_t rest = text.size() - i;
    if (rest > 0) {
        const unsigned v = (At(text, i) << 16) | (rest == 2 ? At(text, i + 1) << 8 : 0);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string EncodingString::DecodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::string();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        unsigned v = 0;
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[g + k];
            int value;
            if (c == '=') {
                // Padding only closes the last group, and only its last one or two places.
                if (!last || k < 2) return std::string();
                value = 0;
                ++pads;
            } else {
                if (pads > 0) return std::string();
                value = Base64Value(c);
                if (value < 0) return std::string();
            }
            v = (v << 6) | static_cast<unsigned>(value);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pads < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pads < 1) out += static_cast<char>(v & 0xFF);
    }
    const std::size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return out;
}

int EncodingString::HasHankakuKana(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const uchar c = At(text, i);
        if (IsHankakuByte(c)) return 1;
        if (i + 1 < text.size() && IsSJISPair(c, At(text, i + 1))) {
            i += 2;
        } else {
            ++i;
        }
    }
    return 0;
}
