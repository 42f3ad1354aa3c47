// Shift_JIS (code page 932) text and its conversions at the program's borders.
//
// Inside the programs every std::string is Shift_JIS. Conversions go through
// glibc's iconv under the name "CP932": "SHIFT_JIS" maps 0x5C and 0x7E to the
// yen sign and overline and refuses the NEC and IBM extensions.
//
// Like the Windows conversions, the lenient forms never stop at a bad byte: a
// byte or character that cannot be converted becomes "?". The strict forms
// report failure instead (file names must never be mangled). A no-break space
// (U+00A0), which code page 932 lacks, becomes a blank in the lenient forms.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat {

// Lead and trail bytes of code page 932, from fixed ranges, never from the
// process locale.
inline bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool IsTrailByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}
// True when text[i] begins a double-byte character whose trail byte follows.
inline bool IsDoubleByteAt(const std::string& text, std::size_t i) {
    return i + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[i])) &&
           IsTrailByte(static_cast<unsigned char>(text[i + 1]));
}

// ASCII-only character classes: the process locale (which Qt sets from the
// environment) must never change how the library reads text.
inline bool AsciiIsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool AsciiIsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool AsciiIsAlpha(unsigned char c) { return AsciiIsUpper(c) || AsciiIsLower(c); }
inline bool AsciiIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool AsciiIsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool AsciiIsPrint(unsigned char c) { return c >= 0x20 && c < 0x7F; }
inline char AsciiToUpper(char c) {
    return AsciiIsLower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiToLower(char c) {
    return AsciiIsUpper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}
// The longest head of text (up to a NUL) of at most maxBytes bytes that
// never ends in the first byte of a double-byte character.
std::string CutSjis(const std::string& text, std::size_t maxBytes);
// Every full-width space (0x81 0x40 as one character, never a trail byte
// followed by "@") replaced by a blank.
std::string FullWidthSpacesToBlanks(const std::string& text);
// Without the blanks and tabs at both ends.
std::string TrimBlanks(const std::string& text);
// Without the ASCII white space (blanks, tabs, line breaks) at both ends.
std::string TrimSpace(const std::string& text);
std::string AsciiUpper(std::string text);
std::string AsciiLower(std::string text);
// Case-insensitive comparison of ASCII letters; every other byte compares as is.
int AsciiCompareNoCase(const std::string& a, const std::string& b);
bool AsciiEqualNoCase(const std::string& a, const std::string& b);

// Lenient conversions ("?" for what cannot be converted).
std::string SjisToUtf8(const std::string& sjis);
std::string Utf8ToSjis(const std::string& utf8);
std::u16string SjisToUtf16(const std::string& sjis);
std::string Utf16ToSjis(const std::u16string& utf16);

// Strict conversions: false (and out untouched) when any byte or character
// cannot be converted exactly.
bool SjisToUtf8Strict(const std::string& sjis, std::string* utf8);
bool Utf8ToSjisStrict(const std::string& utf8, std::string* sjis);
// True when the bytes are well-formed UTF-8 (every character, also those
// that Shift_JIS cannot hold).
bool IsUtf8(const std::string& bytes);

// Code page 932 holds some characters under two or three codes: NEC's row 13
// beside JIS X 0208 ("∵" at 81 E6, 87 9A and IBM's FA 5B), NEC's selection
// of IBM's kanji (ED 40-EE FC) beside IBM's own (FA 40-FC 4B). A conversion
// from Unicode gives one of them (JIS X 0208 before NEC's row 13 before
// IBM's, IBM's before NEC's selection); text that came another way may hold
// any.
// Calls visit with the spellings of sjis with those characters under their
// other codes, each once, until visit returns true (then true), in this
// order: sjis itself; every such character in NEC's codes (87, ED, EE) where
// it has one; in IBM's (FA-FC); in JIS X 0208's; then the bytes before split
// and those from split on (a URL's path and query) each as given or in one
// of these families on their own, the first part's choice changing
// slowest; then, only when the characters have at most mixtureLimit
// mixtures of their codes in all, every other mixture, each character's
// codes in ascending order, the last character changing fastest. So visit
// is called at most max(16, mixtureLimit) times, whatever the length. The
// spelling is built in one buffer that the next call changes. Bytes that
// are no double-byte character stay as they are.
bool ForEachSjisSpelling(const std::string& sjis, std::size_t split, std::size_t mixtureLimit,
                         const std::function<bool(const std::string&)>& visit);

// The code page 932 code (lead byte high) of a JIS X 0212 character (row
// byte high, cell byte low, each 0x21-0x7E) as glibc's EUC-JP reads it, and
// in the rows that JIS X 0212 leaves empty as its EUC-JP-MS reads them
// (IBM's extensions); 0 where code page 932 lacks the character, or the code
// has none or one of the user's own. A table made once from those
// conversions, so that the answer agrees with them.
unsigned Jis0212ToSjis(unsigned jis);

// General iconv conversion between two named encodings, lenient as above.
// Used for the encodings that pages and profile files bring.
std::string ConvertEncoding(const std::string& input, const char* from, const char* to);

}  // namespace plat
