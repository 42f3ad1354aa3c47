/*
 * Byte-level helpers for code page 932 and ASCII text, plus conversions between encodings through
 * iconv. Convert is the single conversion routine: it takes a descriptor from a per-thread cache
 * and runs either strictly, failing at the first character it cannot map, or leniently, writing
 * one replacement for each bad character. Jis0212ToSjis and TwinCodes build their tables once from
 * strict conversions, so they follow the system's iconv. ForEachSjisSpelling uses TwinCodes to try
 * the other codes of characters that code page 932 holds more than once.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace plat {

std::string TrimBlanks(const std::string& text) {
    // Only spaces and tabs are stripped; a text made only of blanks gives an empty string.
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

std::string CutSjis(const std::string& text, std::size_t maxBytes) {
    // Reading stops at the first NUL byte. Example: with maxBytes 2, one ASCII byte followed by a
    // double-byte character keeps only the ASCII byte, because taking the pair would need 3 bytes.
    // A lead byte with nothing after it counts as one byte.
    const std::size_t length = ::strnlen(text.c_str(), text.size());
    std::size_t i = 0;
    while (i < length) {
        const std::size_t step = (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length) ? 2 : 1;
        if (i + step > maxBytes) break;
        i += step;
    }
    return text.substr(0, i);
}

std::string FullWidthSpacesToBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Each double-byte character is copied whole, so its trail byte is never taken for a
        // single-byte character. Only the pair 0x81 0x40 turns into one blank, so the result can
        // be shorter than the input.
        if (IsDoubleByteAt(text, i)) {
            if (text[i] == '\x81' && text[i + 1] == '\x40') {
                out += ' ';
            } else {
                out.append(text, i, 2);
            }
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string TrimSpace(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && AsciiIsSpace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && AsciiIsSpace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::string AsciiUpper(std::string text) {
    for (char& c : text) c = AsciiToUpper(c);
    return text;
}

std::string AsciiLower(std::string text) {
    for (char& c : text) c = AsciiToLower(c);
    return text;
}

// Bytes compare as unsigned after upper-casing, so bytes from 0x80 up sort after ASCII. When one
// text is a prefix of the other, the shorter sorts first: "ab" against "ABc" gives -1.
int AsciiCompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(AsciiToUpper(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiToUpper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool AsciiEqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && AsciiCompareNoCase(a, b) == 0;
}

namespace {

// iconv_open is far more expensive than a conversion of a short text, and a
// descriptor must not be shared between threads: keep one per thread and pair.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& e : entries_) iconv_close(e.cd);
    }
    // Entries hold copies of the names, so they match by content, not by pointer. A failed
    // iconv_open is not cached, so every later call for that pair tries again.
    iconv_t Get(const char* from, const char* to) {
        for (auto& e : entries_) {
            if (e.from == from && e.to == to) {
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
                return e.cd;
            }
        }
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
        entries_.push_back(Entry{from, to, cd});
        return cd;
    }

private:
    struct Entry {
        std::string from;
        std::string to;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

ConverterCache& Cache() {
    // There is one cache per thread, and its destructor closes that thread's descriptors when the
    // thread ends.
    thread_local ConverterCache cache;
    return cache;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    // A case-insensitive prefix test: "utf-16le" matches "UTF-16", which is why the callers test
    // the longer names first.
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// How many input bytes make up the character that could not be converted, so
// that one bad character gives one "?".
std::size_t BadCharLength(const char* from, const unsigned char* p, std::size_t left) {
    if (left == 0) return 0;
    if (StartsWithNoCase(from, "CP932") || StartsWithNoCase(from, "EUC-JP")) {
        // Two bytes are skipped only when both form a double-byte code of the source, judged by
        // IsLeadByte and IsTrailByte for CP932 or by both bytes being at least 0xA1 for EUC-JP;
        // otherwise one byte is skipped, so the next byte gets its own try.
        if (left >= 2 && p[0] >= 0x80 && p[1] >= 0x40 &&
            (StartsWithNoCase(from, "CP932") ? (IsLeadByte(p[0]) && IsTrailByte(p[1]))
                                             : (p[0] >= 0xA1 && p[1] >= 0xA1)))
            return 2;
        return 1;
    }
    if (StartsWithNoCase(from, "UTF-8")) {
        // The lead byte gives the length, cut short where the input ends or at the first byte that
        // is not a continuation byte: E3 followed by 'A' gives 1, so the 'A' is then converted
        // normally.
        std::size_t n = 1;
        if (p[0] >= 0xF0 && p[0] <= 0xF4) n = 4;
        else if (p[0] >= 0xE0) n = 3;
        else if (p[0] >= 0xC2 && p[0] < 0xE0) n = 2;
        if (n > left) n = left;
        for (std::size_t i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return i;
        }
        return n;
    }
    if (StartsWithNoCase(from, "UTF-16")) {
        if (left < 2) return left;
        // Any UTF-16 name other than the big-endian one is read as little-endian. A high surrogate
        // with another unit after it takes 4 bytes.
        const unsigned unit = StartsWithNoCase(from, "UTF-16BE") ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) return 4;
        return 2;
    }
    return 1;
}

// U+00A0 (no-break space), as the bad character at p, in a Unicode source.
bool IsNoBreakSpace(const char* from, const unsigned char* p, std::size_t length) {
    if (StartsWithNoCase(from, "UTF-8")) return length == 2 && p[0] == 0xC2 && p[1] == 0xA0;
    // The big-endian test has to come before the plain "UTF-16" one, which as a prefix would match
    // it too.
    if (StartsWithNoCase(from, "UTF-16BE")) return length == 2 && p[0] == 0x00 && p[1] == 0xA0;
    if (StartsWithNoCase(from, "UTF-16")) return length == 2 && p[0] == 0xA0 && p[1] == 0x00;
    return false;
}

std::string Replacement(const char* to) {
    // The replacement is a '?' in the target's own encoding, written as two bytes in that
    // encoding's byte order for UTF-16.
    if (StartsWithNoCase(to, "UTF-16BE")) return std::string("\0?", 2);
    if (StartsWithNoCase(to, "UTF-16")) return std::string("?\0", 2);
    return std::string(1, '?');
}

// Converts input; in strict mode returns false at the first character that
// cannot be converted exactly.
bool Convert(const char* input, std::size_t length, const char* from, const char* to, bool strict,
             std::string* out) {
    out->clear();
    if (length == 0) return true;
    iconv_t cd = Cache().Get(from, to);
    // Without a descriptor, lenient mode copies the input unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (strict) return false;
        out->assign(input, length);
        return true;
    }
    std::string result;
    // The buffer starts with room for twice the input plus 16 bytes; the E2BIG case below grows
    // it.
    result.resize(length * 2 + 16);
    char* in = const_cast<char*>(input);
    std::size_t inLeft = length;
    std::size_t used = 0;
    const std::string bad = Replacement(to);
    // Code page 932 has no no-break space; browsers put it into titles, and a
    // blank is what the reader sees there.
    const bool blankForNbsp = StartsWithNoCase(to, "CP932");
    while (inLeft > 0) {
        // The output pointer is taken afresh each round because a resize may move the buffer.
        // iconv has already advanced in and inLeft past what it converted.
        char* outPtr = &result[used];
        std::size_t outLeft = result.size() - used;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = result.size() - outLeft;
        // Any result other than -1 means the whole input was taken.
        if (rc != static_cast<std::size_t>(-1)) {
            // glibc counts characters it replaced irreversibly; for the
            // encodings used here that only happens in lenient mode.
            if (rc > 0 && strict) return false;
            break;
        }
        if (errno == E2BIG) {
            // The output is full: grow it and resume where iconv stopped.
            result.resize(result.size() * 2 + 16);
            continue;
        }
        if (strict) return false;
        // EILSEQ or EINVAL (a truncated character at the end): one "?" for the
        // bad character and go on after it.
        std::size_t skip = BadCharLength(from, reinterpret_cast<unsigned char*>(in), inLeft);
        if (skip == 0) skip = inLeft;
        const bool nbsp = blankForNbsp && IsNoBreakSpace(from, reinterpret_cast<unsigned char*>(in), skip);
        in += skip;
        inLeft -= skip;
        static const std::string kBlank(" ");
        const std::string& replacement = nbsp ? kBlank : bad;
        // A replacement is at most 2 bytes, and one resize leaves at least 16 bytes free.
        if (result.size() - used < replacement.size()) result.resize(result.size() * 2 + 16);
        std::memcpy(&result[used], replacement.data(), replacement.size());
        used += replacement.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a pending shift sequence (stateful targets such as ISO-2022-JP).
    for (;;) {
        char* outPtr = &result[used];
        std::size_t outLeft = result.size() - used;
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            used = result.size() - outLeft;
            break;
        }
        if (errno != E2BIG) break;
        result.resize(result.size() * 2 + 16);
    }
    result.resize(used);
    *out = std::move(result);
    return true;
}

}  // namespace

std::string ConvertEncoding(const std::string& input, const char* from, const char* to) {
    // Lenient mode never returns false, so the result of Convert is not checked here. Only an
    // allocation failure is caught, and it gives an empty string, just as empty input does.
    std::string out;
    try {
        Convert(input.data(), input.size(), from, to, false, &out);
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

std::string SjisToUtf8(const std::string& sjis) { return ConvertEncoding(sjis, "CP932", "UTF-8"); }

std::string Utf8ToSjis(const std::string& utf8) { return ConvertEncoding(utf8, "UTF-8", "CP932"); }

std::u16string SjisToUtf16(const std::string& sjis) {
    const std::string bytes = ConvertEncoding(sjis, "CP932", "UTF-16LE");
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return out;
}

std::string Utf16ToSjis(const std::u16string& utf16) {
    // Each unit is written as two little-endian bytes for iconv. Any unit that iconv rejects
    // becomes '?', since ConvertEncoding runs in lenient mode.
    std::string bytes(utf16.size() * 2, '\0');
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        bytes[2 * i] = static_cast<char>(utf16[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
    }
    return ConvertEncoding(bytes, "UTF-16LE", "CP932");
}

bool SjisToUtf8Strict(const std::string& sjis, std::string* utf8) {
    std::string out;
    if (!Convert(sjis.data(), sjis.size(), "CP932", "UTF-8", true, &out)) return false;
    *utf8 = std::move(out);
    return true;
}

bool Utf8ToSjisStrict(const std::string& utf8, std::string* sjis) {
    std::string out;
    if (!Convert(utf8.data(), utf8.size(), "UTF-8", "CP932", true, &out)) return false;
    *sjis = std::move(out);
    return true;
}

unsigned Jis0212ToSjis(unsigned jis) {
    // The table is built on the first call, under C++'s thread-safe initialisation of a local
    // static. It has 94 × 94 entries, with 0 where no code is found. Each code is tried as the
    // three EUC-JP bytes 0x8F, row + 0xA1, cell + 0xA1.
    static const std::vector<unsigned short> table = [] {
        std::vector<unsigned short> codes(94 * 94, 0);
        for (unsigned row = 0; row < 94; ++row) {
            for (unsigned cell = 0; cell < 94; ++cell) {
                const char euc[3] = {'\x8F', static_cast<char>(row + 0xA1), static_cast<char>(cell + 0xA1)};
                std::string sjis;
                // EUC-JP-MS reads the broken bar as the full-width one that
                // code page 932 holds, and IBM's extensions in rows that
                // JIS X 0212 leaves empty.
                if (!Convert(euc, 3, "EUC-JP", "CP932", true, &sjis)) {
                    std::string utf8;
                    if (!Convert(euc, 3, "EUC-JP-MS", "UTF-8", true, &utf8) ||
                        // The user's own characters (the private use area)
                        // are another on every machine.
                        (utf8 >= "\xEE\x80\x80" && utf8 <= "\xEF\xA3\xBF") ||
                        !Convert(utf8.data(), utf8.size(), "UTF-8", "CP932", true, &sjis)) {
                        continue;
                    }
                }
                // Only a result of exactly one double-byte character is stored, with the lead byte
                // high.
                if (sjis.size() == 2 && IsDoubleByteAt(sjis, 0)) {
                    codes[row * 94 + cell] = static_cast<unsigned short>(static_cast<unsigned char>(sjis[0]) << 8 |
                                                                         static_cast<unsigned char>(sjis[1]));
                }
            }
        }
        return codes;
    }();
    const unsigned row = (jis >> 8) & 0xFF;
    const unsigned cell = jis & 0xFF;
    // Rows and cells outside 0x21 to 0x7E give 0. Example: 0x2237 is row 0x22, cell 0x37, so it
    // reads entry 1 × 94 + 22 = 116.
    if (jis > 0xFFFF || row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return 0;
    return table[(row - 0x21) * 94 + (cell - 0x21)];
}

bool IsUtf8(const std::string& bytes) {
    // The bytes are valid when every one of them converts strictly to UTF-32; the output is thrown
    // away. Empty input gives true.
    std::string unused;
    return Convert(bytes.data(), bytes.size(), "UTF-8", "UTF-32LE", true, &unused);
}

namespace {

using Code = unsigned;  // a double-byte character, lead byte high

// Every double-byte code of code page 932 whose character has another code
// too, with all of that character's codes in ascending order. Read once from
// the system's own conversion, so that it agrees with it.
const std::map<Code, std::vector<Code>>& TwinCodes() {
    static const std::map<Code, std::vector<Code>> twins = [] {
        std::map<std::string, std::vector<Code>> byCharacter;
        // Every valid lead and trail byte pair is converted strictly and grouped by the UTF-8 it
        // gives. Because the scan ascends, the codes in each group are in ascending order.
        for (Code lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
            for (Code trail = 0x40; trail <= 0xFC; ++trail) {
                if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
                const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                std::string utf8;
                if (Convert(bytes, 2, "CP932", "UTF-8", true, &utf8) && !utf8.empty()) {
                    byCharacter[utf8].push_back(lead << 8 | trail);
                }
            }
        }
        std::map<Code, std::vector<Code>> result;
        for (const auto& entry : byCharacter) {
            // Only characters with two or more codes are kept, and each of those codes maps to its
            // whole group.
            if (entry.second.size() < 2) continue;
            for (const Code code : entry.second) result[code] = entry.second;
        }
        return result;
    }();
    return twins;
}

bool IsNecCode(Code code) {
    const Code lead = code >> 8;
    return lead == 0x87 || lead == 0xED || lead == 0xEE;
}
bool IsIbmCode(Code code) { return (code >> 8) >= 0xFA && (code >> 8) <= 0xFC; }
// Codes are classified by lead byte alone; every code that belongs to neither of the other two
// counts as JIS.
bool IsJisCode(Code code) { return !IsNecCode(code) && !IsIbmCode(code); }

}  // namespace

// Calls visit on the text as given, then on other spellings in which characters with twins take
// other codes, and returns true as soon as visit does. It returns false when every spelling was
// tried or the mixtures exceed mixtureLimit. Spellings come in three rounds: each family over the
// whole text, then every pair of families with the text split at byte offset split, then the
// remaining mixtures.
bool ForEachSjisSpelling(const std::string& sjis, std::size_t split, std::size_t mixtureLimit,
                         const std::function<bool(const std::string&)>& visit) {
    std::string text = sjis;
    if (visit(text)) return true;
    // Where the characters with twins stand, and their codes.
    struct Place {
        std::size_t at;
        const std::vector<Code>* codes;
    };
    std::vector<Place> places;
    const auto& twins = TwinCodes();
    for (std::size_t i = 0; i < sjis.size();) {
        if (!IsDoubleByteAt(sjis, i)) {
            ++i;
            continue;
        }
        const Code code = static_cast<unsigned char>(sjis[i]) << 8 | static_cast<unsigned char>(sjis[i + 1]);
        const auto it = twins.find(code);
        if (it != twins.end()) places.push_back({i, &it->second});
        i += 2;
    }
    if (places.empty()) return false;
    const std::size_t count = places.size();
    std::size_t firstOfSecond = 0;
    while (firstOfSecond < count && places[firstOfSecond].at < split) ++firstOfSecond;

    // The choice of code (an index into the place's codes) for every place:
    // 0 as given, then NEC's, IBM's and JIS X 0208's family, each character
    // as given where the family lacks it.
    constexpr int kFamilies = 4;
    std::vector<unsigned char> family[kFamilies];
    bool (*const inFamily[kFamilies])(Code) = {nullptr, IsNecCode, IsIbmCode, IsJisCode};
    for (int f = 0; f < kFamilies; ++f) {
        family[f].resize(count);
        for (std::size_t p = 0; p < count; ++p) {
            const std::vector<Code>& codes = *places[p].codes;
            const Code own = static_cast<unsigned char>(sjis[places[p].at]) << 8 |
                             static_cast<unsigned char>(sjis[places[p].at + 1]);
            // pick starts at the index of the character's own code. In families 1 to 3 it is
            // replaced by the first code of that family in ascending order, when one exists.
            std::size_t pick = std::find(codes.begin(), codes.end(), own) - codes.begin();
            for (std::size_t k = 0; f > 0 && k < codes.size(); ++k) {
                if (inFamily[f](codes[k])) {
                    pick = k;
                    break;
                }
            }
            family[f][p] = static_cast<unsigned char>(pick);
        }
    }
    const auto spell = [&](std::size_t p, std::size_t pick) {
        const Code code = (*places[p].codes)[pick];
        text[places[p].at] = static_cast<char>(code >> 8);
        text[places[p].at + 1] = static_cast<char>(code & 0xFF);
    };
    // Two families give one part the same spelling where it holds no
    // character that tells them apart: each part's pair of families stands
    // for the first family that spells that part alike, so no spelling is
    // made twice.
    const auto alike = [&](int f, int g, std::size_t from, std::size_t to) {
        return std::equal(family[f].begin() + from, family[f].begin() + to, family[g].begin() + from);
    };
    int first[2][kFamilies];
    for (int f = 0; f < kFamilies; ++f) {
        first[0][f] = first[1][f] = f;
        for (int g = f - 1; g >= 0; --g) {
            // Scanning down to 0 leaves the lowest family that spells this part alike.
            if (alike(f, g, 0, firstOfSecond)) first[0][f] = g;
            if (alike(f, g, firstOfSecond, count)) first[1][f] = g;
        }
    }
    bool made[kFamilies][kFamilies] = {};
    // Family 0 in both parts is the given text, which was already visited at the start.
    made[0][0] = true;
    const auto tryPair = [&](int f, int g) {
        bool& done = made[first[0][f]][first[1][g]];
        if (done) return false;
        done = true;
        for (std::size_t p = 0; p < count; ++p) spell(p, (p < firstOfSecond ? family[f] : family[g])[p]);
        return visit(text);
    };
    // Whole-text families come first, then all 16 pairs; made skips any pair already spelled.
    for (int f = 1; f < kFamilies; ++f) {
        if (tryPair(f, f)) return true;
    }
    for (int f = 0; f < kFamilies; ++f) {
        for (int g = 0; g < kFamilies; ++g) {
            if (tryPair(f, g)) return true;
        }
    }

    // Every mixture, when there are few enough of them.
    std::size_t mixtures = 1;
    for (const Place& place : places) {
        mixtures *= place.codes->size();
        // The product is checked after each factor, so the count stops as soon as it passes the
        // limit.
        if (mixtures > mixtureLimit) return false;
    }
    // A choice whose two parts each match some family was already spelled in the pair rounds,
    // because every pair was tried.
    const auto isPair = [&](const std::vector<unsigned char>& choice) {
        bool inFirst = false;
        bool inSecond = false;
        for (int f = 0; f < kFamilies; ++f) {
            inFirst = inFirst || std::equal(choice.begin(), choice.begin() + firstOfSecond, family[f].begin());
            inSecond = inSecond || std::equal(choice.begin() + firstOfSecond, choice.end(),
                                              family[f].begin() + firstOfSecond);
        }
        return inFirst && inSecond;
    };
    std::vector<unsigned char> choice(count, 0);
    // An odometer over the choices, with the last place changing fastest and every place starting
    // at its first code; it ends when the first place wraps. Example: two places with 2 codes each
    // run 00, 01, 10, 11.
    for (;;) {
        if (!isPair(choice)) {
            for (std::size_t p = 0; p < count; ++p) spell(p, choice[p]);
            if (visit(text)) return true;
        }
        std::size_t p = count;
        for (;;) {
            if (p == 0) return false;
            --p;
            if (++choice[p] < places[p].codes->size()) break;
            choice[p] = 0;
        }
    }
}

}  // namespace plat
