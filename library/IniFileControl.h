// The keys of one section of one INI file, as text, flags, integers and
// colours; and the URL syntax check that the dialogs and browser readers share.
#pragma once

#include <string>

#include "platform/types.h"

class IniFileControl {
public:
    IniFileControl(const std::string& section, const std::string& file);

    // The key's text, or def when the file, section or key is absent. The
    // reference stays valid until the next GetString on this object.
    const std::string& GetString(const std::string& key, const std::string& def);
    // Writes at once (creating the file and section as needed). A failure is
    // logged with the path and returns FALSE; the file is then as it was.
    BOOL WriteString(const std::string& key, const std::string& value);

    // 1 exactly when the text is "1"; an absent key reads as "1" when def is
    // non-zero, else "0".
    BOOL GetBool(const std::string& key, BOOL def);
    BOOL WriteBool(const std::string& key, BOOL value);

    // Leading decimal digits with an optional sign ("12ab" is 12, "abc" is 0);
    // def when the key is absent or its value empty.
    int GetInt(const std::string& key, int def);
    BOOL WriteInt(const std::string& key, int value);

    // "r,g,b" as red + green * 256 + blue * 65536; -1 when the text (def when
    // absent) is empty or not three integers separated by commas.
    long GetColor(const std::string& key, const std::string& def);
    BOOL WriteColor(const std::string& key, COLORREF color);

    const std::string& GetSection() const { return m_section; }
    const std::string& GetFileName() const { return m_file; }

private:
    std::string m_section;
    std::string m_file;
    std::string m_lastValue;
};

// TRUE when the text is "scheme://host[:port][path]" of a scheme the programs
// know (http, https, ftp, gopher, file).
BOOL IsValidURL(const std::string& url);
