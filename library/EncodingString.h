// Japanese text encodings at the programs' borders: detection of ASCII,
// Shift_JIS, EUC-JP, UTF-8 and JIS (ISO-2022-JP), conversion to Shift_JIS,
// Shift_JIS to UTF-8, Base64, and the half-width katakana test.
//
// The class has no data; build it on the stack from any thread. Every
// conversion empties its output first (the output may be the input object),
// and a conversion that runs out of memory leaves the output empty instead of
// throwing, so that a collection worker goes on with the next page.
#pragma once

#include <atomic>
#include <string>

#include "platform/types.h"

// Encoding codes that detection returns; the same numbers are a URL record's
// encoding kind, where 0 means "detect".
enum {
    ENCODE_DETECT = 0,
    ENCODE_ASCII = 1,
    ENCODE_SJIS = 2,
    ENCODE_EUC = 3,
    ENCODE_UTF8 = 4,
    ENCODE_JIS = 5,
};

// Codes of the explicit conversion (Convert with a code of 100 or more).
enum {
    CONVERT_JIS2SJIS = 100,
    CONVERT_EUC2SJIS = 101,
    CONVERT_UTF82SJIS = 102,
    CONVERT_SJIS2UTF8 = 103,
    CONVERT_SJIS = 104,
    CONVERT_EUC2SJIS_2 = 105,
};

class EncodingString {
public:
    EncodingString() {}
    ~EncodingString() {}

    // How many EUC-JP pairs a text may hold before detection calls it EUC-JP
    // (1, 3, 8, 20; 0 never). Set by the settings on the GUI thread, read by
    // the collection workers.
    static std::atomic<int> m_nEucThreshold;

    // 1 ASCII, 2 Shift_JIS, 3 EUC-JP, 4 UTF-8, 5 JIS.
    int CheckEncodingType(const std::string& text);
    // 4 when the text is well-formed UTF-8 with at least one multi-byte character, else 0.
    int CheckUTF8(const std::string& text);
    // 3 EUC-JP, 2 Shift_JIS, 0 undecided.
    int CheckEUC(const std::string& text);
    // The encoding (1-5) of a whole file's text, one decision for all of
    // its lines. A UTF-8 byte-order mark says UTF-8; a text without bytes of
    // 0x80 and more is JIS when it holds an escape sequence, else ASCII;
    // otherwise the text is read as UTF-8, Shift_JIS and EUC-JP, and the
    // reading with the fewest bytes that form no character wins, then the
    // one whose characters are the most common in Japanese text (kana and
    // the first level of kanji before rarer ones and half-width katakana),
    // then UTF-8 before Shift_JIS before EUC-JP. The EUC threshold plays no
    // part: it weighs single lines of pages.
    int CheckWholeTextEncoding(const std::string& text);
    // How a page that declares its encoding is read, one rule for every
    // reader of HTML pages (the fetcher, the bookmark reader): declared as
    // DeclaredEncoding gives it. The declaration holds where the bytes are
    // valid in it and do not plainly say another encoding: a text without
    // high bytes that holds JIS escapes is JIS; UTF-8 that ReadsAsUtf8 is
    // UTF-8; a text whose every high byte is EUC-JP and whose JIS X 0208
    // pairs outnumber the EUC threshold (as detection counts them) is EUC-JP.
    // A text most of whose lines with high bytes are not valid in the
    // declared encoding was saved again in another; a few such lines leave
    // the declaration standing (the bookmark reader detects each alone).
    // 0 (ENCODE_DETECT) where nothing of ours is declared or the declaration
    // does not hold: the reader detects as it does without one.
    int CheckPageEncoding(const std::string& text, int declared);
    // The bookmark reader's form: CheckPageEncoding, and where that leaves
    // it to detection, CheckWholeTextEncoding.
    int CheckDeclaredTextEncoding(const std::string& text, int declared);
    // The bytes are valid UTF-8 holding multi-byte characters and read
    // plainly as UTF-8 rather than in encoding (2, 3 or 5): they are not
    // valid in it, or read as commoner Japanese text in UTF-8 (UTF-8
    // Japanese often pairs up as Shift_JIS; Shift_JIS that is UTF-8 by
    // chance, like "盒子" or two half-width katakana, reads as no Japanese
    // there), or as Latin-script words (accented letters and punctuation
    // beside ASCII letters, which half-width katakana seldom are).
    static bool ReadsAsUtf8(const std::string& text, int encoding);
    // Every byte of text forms a character of encoding (1-5; ASCII has no
    // byte of 0x80 and more), and it holds no JIS escape sequence unless
    // the encoding is JIS.
    static bool ReadsCleanly(const std::string& text, int encoding);
    // The encoding (2-5) that a declared charset name ("Shift_JIS",
    // "EUC-JP", "UTF-8", "ISO-2022-JP" and their aliases, without case)
    // stands for; 0 for any other name.
    static int EncodingOfCharset(const std::string& name);
    // The encoding (2-5) a page declares: the charset of the reply's
    // "Content-Type" line (header: the reply's header lines; empty for a
    // file) where it names one of ours, else that of a META tag in the
    // page's head (before "<body" or the first "<DL>"); 0 when neither
    // names one of ours.
    static int DeclaredEncoding(const std::string& header, const std::string& page);

    // Two forms under one name, told apart by the code:
    // - a code of 100 or more is an explicit conversion (returns 1): 100 JIS to
    //   Shift_JIS and the clean-up, 101 and 105 EUC-JP to Shift_JIS, 102 UTF-8
    //   to Shift_JIS, 103 Shift_JIS to UTF-8, any other the clean-up;
    // - any smaller code is an encoding kind (0 detects) and converts any text
    //   to Shift_JIS; returns 1 when it converted from UTF-8 or EUC-JP, else 0.
    int Convert(int code, std::string& out, const std::string& in, BOOL upper);
    int ConvertByCode(int code, std::string& out, const std::string& in, BOOL upper);
    int ConvertAuto(int kind, std::string& out, const std::string& in, BOOL upper);

    // The Shift_JIS clean-up: double-byte characters kept, half-width
    // katakana made full-width, printable ASCII kept (letters upper-cased when
    // asked), everything else (line breaks, tabs, stray bytes) dropped.
    void ConvertSJISToUpper(std::string& out, const std::string& in, BOOL upper);
    void ConvertEUC2SJIS(std::string& out, const std::string& in, BOOL upper);
    void ConvertJIS2SJIS(std::string& out, const std::string& in, BOOL upper);
    void ConvertUTF8ToSJIS(std::string& out, const std::string& in, BOOL upper);
    void ConvertSJIS2UTF8(std::string& out, const std::string& in, BOOL upper);

    static std::string EncodeBase64(const std::string& text);
    // Empty when the text is not Base64 (a character outside the alphabet, a
    // group of fewer than four characters, "=" other than at the end). The
    // result ends at its first zero byte.
    static std::string DecodeBase64(const std::string& text);
    // 1 when the text holds a half-width katakana byte outside a double-byte character.
    static int HasHankakuKana(const std::string& text);

    static bool IsSJISPair(unsigned char b1, unsigned char b2);
    static bool IsEUCPair(unsigned char b1, unsigned char b2);
    static bool IsEUCKanaPair(unsigned char b1, unsigned char b2);
    static bool IsHankakuByte(unsigned char b);
};
