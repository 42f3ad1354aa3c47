// INI files, read and written the way the programs' settings files and the
// browsers' profile files expect.
//
// - Section and key names match without case for ASCII letters; double-byte
//   characters match exactly. Section names, key names and values may hold
//   blanks inside; blanks and tabs around them are ignored.
// - A value enclosed in one pair of matching quotes (" or ') loses them.
// - The first occurrence of a section and of a key in it counts.
// - Lines starting with ";" are comments. Lines that are neither a section
//   header nor "key=value" are kept but never match.
// - Bytes pass through unchanged (Shift_JIS inside the programs), values are
//   read whole, whatever their length. A file that begins with a UTF-8
//   byte-order mark (an editor saved it as UTF-8) is converted to Shift_JIS
//   when it is read, so its next save is Shift_JIS as always.
// - Writes replace a key in its own line, append a new key after the last line
//   of its section, or append a new section at the end; every other line stays
//   as it was. The file is written with CR LF through a temporary file and a
//   rename, so a failed write leaves the old file.
// - Files are read as the user wrote them: lines end at LF, CR LF, CR CR LF or
//   a lone CR, a CR never stays in a value, and a UTF-8 byte-order mark at the
//   start is never part of the first line.
//
// No lock: a file is meant to be used from one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace plat {

class IniDocument {
public:
    // Splits the bytes into lines (SplitIniLines), after converting a file
    // marked as UTF-8 to Shift_JIS.
    void Parse(const std::string& bytes);
    // Reads the file; a missing file gives an empty document and true. False
    // (last error set) when the file exists but cannot be read.
    bool Load(const std::string& path);
    // The whole document with CR LF line ends.
    std::string Serialize() const;
    // Writes Serialize() over the file (temporary file and rename, the
    // existing file's permissions kept).
    bool Save(const std::string& path) const;

    // False when the section or the key is absent.
    bool Get(const std::string& section, const std::string& key, std::string* value) const;
    // False (last error EINVAL, document unchanged) for names or values that
    // the file format cannot hold: a line break anywhere, an empty key, "=" in
    // a key, a key starting with ";" or "[", "]" in a section name.
    bool Set(const std::string& section, const std::string& key, const std::string& value);

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// The lines of an INI file's bytes: a leading UTF-8 byte-order mark skipped,
// lines ended by LF, by CR LF, by CR CR LF or by a lone CR.
std::vector<std::string> SplitIniLines(const std::string& bytes);

// Name comparison of INI files: ASCII letters without case, double-byte
// characters (code page 932) byte for byte.
bool IniNameEqual(const std::string& a, const std::string& b);

// The value of a key in a file; false when the file, section or key is absent
// or the file cannot be read.
bool ReadIniValue(const std::string& path, const std::string& section, const std::string& key,
                  std::string* value);
// Sets one key in a file, creating the file and section as needed. False with
// the last error set when the file exists but cannot be read, or cannot be
// written, or the names or value are refused (see IniDocument::Set).
bool WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);

// The integer reading of profile values: optional blanks, an optional sign and
// the leading decimal digits ("12ab" is 12, "abc" is 0, "-7" is -7), wrapping
// like a 32-bit value. An empty text gives def.
int ParseIniInt(const std::string& text, int def);

}  // namespace plat
