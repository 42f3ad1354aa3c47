// Small tools shared by both programs: the working folder, paths, the
// numbered field lines of "urldb.db", and searching in Shift_JIS text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// Attribute bits that CommonTools::GetAttributes reports.
enum : DWORD {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
};

class CommonTools {
public:
    // Sets the working folder to the folder of the running program file (with
    // its trailing "/"), falling back to the current directory. FALSE when the
    // folder's name cannot be held in Shift_JIS: the program must then stop
    // rather than keep its files somewhere else.
    static BOOL InitializeWorkingFolder();
    // Sets the working folder directly (tests; a trailing "/" is added).
    static void SetWorkingFolder(const std::string& folder);
    static std::string GetWorkingFolder();
    static std::string GetWorkingPath(const std::string& name);

    static std::string MakePathString(const std::string& folder, const std::string& name);
    static std::string MakeFullPath(const std::string& folder, const std::string& name,
                                    const std::string& extension);
    // folderOut keeps its trailing "/", extensionOut its leading ".".
    static void SplitPath(const std::string& path, std::string* folderOut, std::string* nameOut,
                          std::string* extensionOut);
    // Appends the drive (always empty here), each folder's name without its
    // last dot-suffix, the file name and the extension; returns the new size.
    static int SplitPathList(const std::string& path, std::vector<std::string>* list);

    // Index just after the first occurrence of word in text, or -1. ASCII
    // letters compare without case, double-byte characters exactly, and a
    // match never starts inside a double-byte character.
    static int FindNoCase(const std::string& text, const std::string& word);
    // The same over n bytes in place (a text in the page-text store); with
    // stopAtNul the text ends at its first NUL byte, and n only bounds the
    // bytes that may be read.
    static long FindNoCase(const char* text, std::size_t n, const std::string& word, bool stopAtNul);
    // A keyword made ready once for FindNoCase over many texts (a search of
    // every record): the same answers without preparing the word per text.
    // It refers to word, which must outlive it.
    class NoCaseWord {
    public:
        explicit NoCaseWord(const std::string& word);
        // FindNoCase(text, n, word, stopAtNul).
        long Find(const char* text, std::size_t n, bool stopAtNul) const;
        const std::string& Word() const { return m_word; }

    private:
        const std::string& m_word;
        unsigned char m_firstKey, m_lastKey, m_firstFold, m_lastFold;
        bool m_holdsNul;
        bool m_ascii;  // every byte below 0x80: every byte is a character
    };

    // Index of the first single-byte character ch (ASCII letters without
    // case), never the second byte of a double-byte character; or -1.
    static int FindChar(const std::string& text, char ch);

    // Numbered field lines "N,value" (see the database file reader).
    static std::string GetToken(const std::string& line, int& pos);
    static int GetTokenInt(const std::string& line, int& pos);
    // The leading decimal integer as atoi reads it (blanks and a sign first,
    // no digits give 0), in 64 bits and without overflow.
    static long long LeadingInteger(std::string_view text);

    static BOOL GetAttributes(const std::string& path, DWORD* attributes);
    static void PathToFileURL(const std::string& path, std::string& out);
    static void MakeValidFileName(std::string& out, const std::string& name);

private:
    static std::string s_workingFolder;
};
