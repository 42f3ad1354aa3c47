/*
 * Reads and writes the keys of one INI section through the platform layer, turning text into
 * flags, integers and colours, and logs each failed write with the file, section and key.
 * GetString keeps its result in a member, so the reference it returns is replaced by the next
 * GetString; GetBool and GetColor read through it, while GetInt reads on its own. Colours are
 * stored as decimal "r,g,b" text and read back as one packed number.
 */
#include "IniFileControl.h"

#include <cstdint>
#include <cstdio>

#include "Log.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/ini.h"
#include "platform/url.h"

IniFileControl::IniFileControl(const std::string& section, const std::string& file)
    : m_section(section), m_file(file) {}

const std::string& IniFileControl::GetString(const std::string& key, const std::string& def) {
    // Values are read whole: a cut at a fixed buffer size would split the
    // long URLs that the settings pages accept.
    if (!plat::ReadIniValue(m_file, m_section, key, &m_lastValue)) m_lastValue = def;
    return m_lastValue;
}

BOOL IniFileControl::WriteString(const std::string& key, const std::string& value) {
    if (plat::WriteIniValue(m_file, m_section, key, value)) return TRUE;
    WriteLog(1, "IniFileControl::WriteString 書き込みに失敗しました。(%s) [%s] %s SystemMessage=(%s)", m_file.c_str(),
             m_section.c_str(), key.c_str(), plat::LastErrorText().c_str());
    return FALSE;
}

BOOL IniFileControl::GetBool(const std::string& key, BOOL def) {
    // The default is passed as "1" or "0" so that an absent key follows def; any other stored
    // text, such as "true" or " 1", reads as FALSE.
    return GetString(key, def ? "1" : "0") == "1" ? TRUE : FALSE;
}

BOOL IniFileControl::WriteBool(const std::string& key, BOOL value) { return WriteString(key, value ? "1" : "0"); }

int IniFileControl::GetInt(const std::string& key, int def) {
    std::string text;
    if (!plat::ReadIniValue(m_file, m_section, key, &text)) return def;
    return plat::ParseIniInt(text, def);
}

BOOL IniFileControl::WriteInt(const std::string& key, int value) { return WriteString(key, std::to_string(value)); }

namespace {

// One "%d" of the C library's scanning: blanks, an optional sign, digits.
bool ScanInt(const std::string& text, std::size_t* pos, std::int64_t* value) {
    std::size_t i = *pos;
    while (i < text.size() && plat::AsciiIsSpace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    std::int64_t v = 0;
    for (; i < text.size() && plat::AsciiIsDigit(static_cast<unsigned char>(text[i])); ++i) {
        // Digits past the point where v reaches 100000000000 are still consumed but no longer
        // added, so a long digit run cannot overflow the 64-bit value.
        if (v < 100000000000LL) v = v * 10 + (text[i] - '0');
    }
    // A sign with no digits after it fails, so "-,0,0" or ",," makes GetColor return -1.
    if (i == digits) return false;
    *value = negative ? -v : v;
    *pos = i;
    return true;
}

}  // namespace

long IniFileControl::GetColor(const std::string& key, const std::string& def) {
    const std::string text = GetString(key, def);
    if (text.empty()) return -1;
    std::int64_t part[3];
    std::size_t pos = 0;
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            if (pos >= text.size() || text[pos] != ',') return -1;
            ++pos;
        }
        if (!ScanInt(text, &pos, &part[n])) return -1;
    }
    // For example, "255,128,0" gives 255 + 128 * 256 = 33023. The parts are not limited to 0-255:
    // the sum keeps its low 32 bits and is read as signed.
    return static_cast<long>(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(part[0] + part[1] * 256 + part[2] * 65536)));
}

BOOL IniFileControl::WriteColor(const std::string& key, COLORREF color) {
    char text[48];
    // Only the low three bytes are written, so 33023 becomes "255,128,0", the text GetColor reads
    // back.
    std::snprintf(text, sizeof text, "%d,%d,%d", static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
    return WriteString(key, text);
}

BOOL IsValidURL(const std::string& url) {
    plat::ParsedUrl parsed;
    // Only whether the parse succeeds is used; the parsed parts are dropped.
    return plat::ParseUrl(url, &parsed) ? TRUE : FALSE;
}
