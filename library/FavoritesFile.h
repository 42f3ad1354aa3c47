// Where the program's files lie in the working folder, and the URL database
// file "urldb.db": loading it into a URLDB, saving a URLDB into it with
// numbered backups ("urldb.db.1" ...), and the short form "urldb_light.db"
// that Quorrin writes for Vantelo to import.
//
// The file is Shift_JIS text with CR LF line ends: "size=N", then for each
// record its numbered field lines "0,URL" to "19,genre" (see the .cpp).
//
// A save never puts the good file at risk: the new file is written and
// checked as "<path>.tmp" beside it first; then the old file gets a backup
// generation (a second name of it, or a copy) without leaving its place, and
// one rename puts the new file over it. So "urldb.db" exists, whole, at every
// instant, whenever the process dies. The files hold encoded passwords and are
// created readable by the user alone.
//
// Threads: the object has no lock and no state beyond its paths. Load and
// Save take the database lock themselves (Load per record, Save while it
// formats the records); message boxes and the save dialog come after the lock
// is released.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

class URLDB;
class FavoritesSetup;

class FavoritesFile {
public:
    FavoritesFile();
    ~FavoritesFile();
    FavoritesFile(const FavoritesFile&) = delete;
    FavoritesFile& operator=(const FavoritesFile&) = delete;

    // What a load found in its file, for the start of Vantelo, which must
    // never save over a file it could not take in whole.
    struct LoadReport {
        bool present = false;    // a regular file with bytes in it
        // Something else at the name (a pipe, a device, a folder, or a link
        // to one): refused without waiting on it, and no data. A save cannot
        // put a file in its place, nor should it delete it.
        bool notRegular = false;
        bool opened = false;     // it could be opened
        bool foreign = false;    // its first line (after a UTF-8 byte-order mark) is no "size="
        bool stopped = false;    // a failed read ended the reading early
        // A failed read, or the end of the data inside NULs (as a crash
        // leaves a file), cut its last record, which was dropped.
        bool cutRecord = false;
        bool unended = false;    // its last line has no line end
        // The data ended inside the last record's last line (no line end
        // after it, as a save always writes one): the load took that record
        // with what it has, and the value cut, or the fields after it, are
        // not the record's. One of records.
        bool cutTaken = false;
        long fieldLines = 0;     // field lines after the "size=" line
        long strayLines = 0;     // lines that are no field line, comment or blank line
        long nulLines = 0;       // lines holding a NUL byte (read as a blank)
        long held = 0;           // records in the file, whole or not
        long records = 0;        // records that gave the database their data
        // Of the records that gave nothing: those without a URL, and those
        // whose URL an earlier record of the same file had.
        long withoutURL = 0;
        long repeated = 0;
        long promised = 0;       // what the "size=" line says (a claim only)
        // The file holds fewer records than its "size=" line says, though
        // each it holds may have been read: it may have been cut between two
        // records.
        bool FewerThanPromised() const { return promised > held; }
        // The load left data of the file behind: a save would lose it.
        bool Incomplete() const {
            return present &&
                   (!opened || foreign || stopped || strayLines > 0 || records < held || cutTaken ||
                    FewerThanPromised());
        }
    };

    // What ends the lines of a database file.
    enum class LineEnds {
        kUndecided,  // more of the file is needed
        kLf,         // LF, with the CRs before it: a lone CR belongs to its value
        kCr,         // a CR alone too (CR, CR LF and LF each end a line)
    };
    // Decided once per file from its first line end. start: the file's first
    // bytes; whole: they are all of it. CRs right before an LF are one line
    // end with it ("\r\n", and the "\r\r\n" of a file converted once
    // more); only a CR followed by neither CR nor LF makes a file of CR line
    // ends, and so does a run of CRs longer than conversions leave.
    static LineEnds DecideLineEnds(std::string_view start, bool whole);

    // Adds the records of the file to db (a URL already present keeps its
    // record). TRUE when the file could be read, began with "size=" (after
    // a UTF-8 byte-order mark) and had at least one more line. What ends a
    // line is DecideLineEnds'; the end of the file ends the last line. A URL
    // line always begins a record. A NUL byte is read as a blank; a record that the end of the
    // data cuts inside a line is dropped and logged, never taken in half.
    // report, when given, tells what the load found.
    BOOL Load(const std::string& path, URLDB* db, LoadReport* report = nullptr);
    // Writes db to path; when the user picks another name in the dialog of
    // the failure path, path becomes that name. FALSE when nothing was
    // written, with the old file and every backup generation unchanged.
    BOOL Save(std::string& path, URLDB* db, const FavoritesSetup* settings);
    // The same with the short record form (URL, title, comment, user and
    // password).
    BOOL SaveLight(std::string& path, URLDB* db, const FavoritesSetup* settings);
    // Keeps the file at path in backup generation "path.1" to "path.N"
    // (N = generations when 1 to 5, else 2), replacing the oldest when all
    // exist; the file itself stays where it is. TRUE when there was no file
    // or it was kept.
    static BOOL MakeBackupFile(const std::string& path, int generations);
    // Gives the file at path a name beside it that no save or backup
    // rotation touches: "path<suffix>", or "path<suffix>.2", ".3", ... when
    // that exists (never replacing a file). The new name, or empty when it
    // could not be renamed (logged).
    static std::string SetAside(const std::string& path, const std::string& suffix);
    // With the database file at path missing or unreadable, the files that
    // may hold its data: "path.tmp" and the backup generations "path.1" to
    // "path.5" that exist, newest (by modification time) first; with
    // onlyWhole only those that IsReplacement takes.
    static std::vector<std::string> FindReplacements(const std::string& path, bool onlyWhole);
    // The newest of them that IsReplacement takes, or empty.
    static std::string NewestReplacement(const std::string& path);
    // The one of them the start offers: the newest that IsReplacement takes;
    // when none does, the one that gives the most whole records (the newer
    // of equals: a last line without its line end is a cut record), so that
    // a set of backups each cut in one record still gives most of the data
    // back. Empty when none gives a record. *report tells what a load of it
    // takes in (records counts the cut last record too, as the load takes
    // what it has; unended tells that it is cut), *whole whether
    // IsReplacement takes it.
    static std::string OfferedReplacement(const std::string& path, LoadReport* report, bool* whole);
    // "path.tmp" when it is a save cut short before its rename: a file that
    // IsReplacement takes and that is not older than the file at path.
    // Empty otherwise. report, when given, tells what a load of it takes in.
    static std::string UnfinishedSave(const std::string& path, LoadReport* report = nullptr);
    // Gives the file at path a second name beside it, "path<suffix>" (or
    // ".2", ".3", ... when that exists; never replacing a file), that no
    // save or backup rotation touches, while the file stays where it is: a
    // hard link, or a copy where the file system has none. A save replaces
    // the file by a rename and never writes into it, so the second name
    // keeps its bytes. The new name, or empty when none could be made
    // (logged).
    static std::string KeepSecondName(const std::string& path, const std::string& suffix);
    // A file that a load takes in whole, with at least one record, ending
    // with a line end as every save ends it: a backup or new file without
    // it may have been cut inside its last record.
    static bool IsReplacement(const std::string& path);
    // Reads the file as Load does, without a database: TRUE when a load
    // would take it in whole (report, when given, tells what it found).
    static bool LoadsWhole(const std::string& path, LoadReport* report = nullptr);

    const std::string& GetFirstPagePath() const { return m_strFirstPagePath; }
    const std::string& GetPageBasePath() const { return m_strPageBasePath; }
    const std::string& GetDummyHTMLPath() const { return m_strDummyHTMLPath; }
    const std::string& GetHelpHTMLPath() const { return m_strHelpHTMLPath; }
    const std::string& GetConfigPath() const { return m_strConfigPath; }
    // Not const: the main window hands it to Save, which may change it.
    std::string& GetURLDBPath() { return m_strURLDBPath; }

private:
    BOOL SaveFile(std::string& path, URLDB* db, const FavoritesSetup* settings, bool light);

    std::string m_strFirstPagePath;
    std::string m_strPageBasePath;
    std::string m_strDummyHTMLPath;
    std::string m_strHelpHTMLPath;
    std::string m_strConfigPath;
    std::string m_strURLDBPath;
};
