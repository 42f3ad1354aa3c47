/*
 * Exercises the file layer, with every test building its files inside a TempDir. Callers hand it
 * names in code page 932, and on disk the names are UTF-8. The tests cover text-mode line ends,
 * directory listing with wildcard filters and sorting, and the wildcard matcher itself. The
 * matcher is checked against a table, against a backtracking reference on random texts, and on
 * inputs that make backtracking exponential. Further tests show that links, pipes, folders and
 * terminals are refused where asked, and cover no-replace renames, contents replacement,
 * close-on-exec descriptors and last-error reporting.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/mapping.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::TempDir;
using vtltest::WriteFileBytes;

namespace {

// Text mode turns each LF into CR LF on disk when writing. When reading, it takes CR LF and a bare
// LF alike as line ends, and it returns the last line even though no terminator follows it.
TEST(Files, TextModeWritesCrLfAndReadsBothLineEnds) {
    TempDir dir;
    plat::File out;
    ASSERT_TRUE(out.Open(dir.file("t.txt"), plat::File::modeWrite | plat::File::modeCreate | plat::File::typeText));
    ASSERT_TRUE(out.WriteString("one\ntwo\n"));
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadFileBytes(dir.file("t.txt")), "one\r\ntwo\r\n");

    // The file mixes both line ends and ends without one, so all three reading cases are met.
    WriteFileBytes(dir.file("mixed.txt"), "a\r\nb\nc");
    plat::File in;
    ASSERT_TRUE(in.Open(dir.file("mixed.txt"), plat::File::modeRead | plat::File::typeText));
    std::string line;
    std::vector<std::string> lines;
    while (in.ReadString(&line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Files, JapaneseNamesCrossTheBorderBothWays) {
    TempDir dir("表ソフト");
    const std::string path = dir.file("データ.txt");
    WriteFileBytes(path, "x");
    EXPECT_TRUE(plat::IsRegularFile(path));
    std::vector<plat::DirEntry> entries;
    // The pattern *.TXT finds the lower-case .txt name, so listing filters ignore ASCII case.
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*.TXT", plat::kListFiles, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "データ.txt");
    // On disk the folder's name is UTF-8.
    EXPECT_EQ(plat::SjisToUtf8("表ソフト"), "\xE8\xA1\xA8\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88");
    // access() is given the converted path, so its success shows the file was created under its
    // UTF-8 name.
    EXPECT_EQ(access(plat::SjisToUtf8(path).c_str(), F_OK), 0);
}

TEST(Files, NamesShiftJisCannotHoldAreSkippedNotMangled) {
    TempDir dir;
    // "é" exists in UTF-8 but not in code page 932.
    const int fd = ::open((dir.path() + "caf\xC3\xA9.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A convertible neighbour shows the listing as a whole succeeds while only the unconvertible
    // name is dropped.
    WriteFileBytes(dir.file("plain.txt"), "");
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*", plat::kListAll, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "plain.txt");
}

TEST(Files, ListingFiltersKindsAndSortsByName) {
    TempDir dir;
    WriteFileBytes(dir.file("b.url"), "");
    WriteFileBytes(dir.file("a.URL"), "");
    WriteFileBytes(dir.file("c.txt"), "");
    ASSERT_TRUE(plat::MakeDirectories(dir.file("sub/deeper")));
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*.url", plat::kListFiles, &entries));
    // Both case forms of the extension match the filter, and the two results come back ordered by
    // name.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.URL");
    EXPECT_EQ(entries[1].name, "b.url");
    // Only sub is returned: the three files are filtered out and sub/deeper is not visited, so the
    // listing does not recurse.
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*", plat::kListDirectories, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isDirectory);
    // A folder that does not exist makes the call return false.
    EXPECT_FALSE(plat::ListDirectory(dir.file("missing"), "*", plat::kListAll, &entries));
}

TEST(Files, WildcardTable) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    } rows[] = {
        {"*", "", true},          {"*.db", "urldb.db", true},   {"*.db", "urldb.db.1", false},
        {"urldb.db.?", "urldb.db.3", true}, {"?", "表", true},  // one double-byte character
        {"??", "表", false},      {"LOG*.LOG", "LogMon.log", true}, {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false}, {"*\x5C", "表", false},  // 0x5C inside a character is no match
        {"*.*", "README", true},  {"*.*", "a.b", true},      {"Log.*", "Log", true},
        {"Log.*", "Logs", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(plat::WildcardMatch(r.pattern, r.name), r.match) << r.pattern << " vs " << r.name;
    }
}

// The matcher as it was written first, backtracking into every star: the
// reference for the results (only on short texts: its cost is exponential).
bool ReferenceMatch(const std::string& pat, std::size_t p, const std::string& name, std::size_t n) {
    // Gives the byte width of the character at i: two where IsDoubleByteAt says a lead byte starts
    // there, else one. Every step therefore lands on a character boundary.
    auto len = [](const std::string& t, std::size_t i) { return plat::IsDoubleByteAt(t, i) ? 2u : 1u; };
    while (p < pat.size()) {
        if (pat[p] == '*') {
            while (p < pat.size() && pat[p] == '*') ++p;
            // A run of stars that ends the pattern matches whatever is left of the name.
            if (p == pat.size()) return true;
            // Tries each character boundary from n up to and including the end as the place where
            // the rest of the pattern begins. At the end the step is 1, only so that the loop
            // stops.
            for (std::size_t k = n; k <= name.size(); k += (k < name.size() ? len(name, k) : 1)) {
                if (ReferenceMatch(pat, p, name, k)) return true;
            }
            return false;
        }
        // Every remaining pattern element needs a character, so an exhausted name fails here.
        if (n >= name.size()) return false;
        if (pat[p] == '?') {
            n += len(name, n);
            ++p;
            continue;
        }
        const std::size_t plen = len(pat, p), nlen = len(name, n);
        // A single byte never matches half of a double-byte character, nor the reverse.
        if (plen != nlen) return false;
        // Double-byte characters compare byte for byte, while single bytes compare after ASCII
        // upper-casing, so a matches A but 表 only matches itself.
        if (plen == 2 ? (pat[p] != name[n] || pat[p + 1] != name[n + 1])
                      : plat::AsciiToUpper(pat[p]) != plat::AsciiToUpper(name[n]))
            return false;
        p += plen;
        n += nlen;
    }
    // The pattern is used up, so the match holds only if the name is too.
    return n == name.size();
}

TEST(Files, WildcardMatchesLikeBacktrackingOnRandomTexts) {
    // Pieces: ASCII of both cases, a dot, "表" (its trail byte is "\"), a lone
    // lead byte, and for patterns the two wildcards.
    const std::vector<std::string> namePieces = {"a", "A", "b", ".", "\x95\x5C", "\x95", "\\"};
    // The star is added twice so that it turns up more often than ? in random patterns.
    std::vector<std::string> patternPieces = namePieces;
    patternPieces.insert(patternPieces.end(), {"*", "*", "?"});
    std::mt19937 random(20261212);
    for (int i = 0; i < 20000; ++i) {
        std::string pattern, name;
        // Patterns have 0 to 6 pieces and names 0 to 8, which keeps the exponential reference fast
        // enough for 20000 rounds.
        for (int k = static_cast<int>(random() % 7); k > 0; --k) pattern += patternPieces[random() % patternPieces.size()];
        for (int k = static_cast<int>(random() % 9); k > 0; --k) name += namePieces[random() % namePieces.size()];
        // The reference has no rule for a trailing .*, so the expected result also accepts a
        // pattern ending in .* when its stem alone matches, as Log.* does against Log in the
        // table.
        const bool expected =
            ReferenceMatch(pattern, 0, name, 0) ||
            (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
             ReferenceMatch(pattern.substr(0, pattern.size() - 2), 0, name, 0));
        ASSERT_EQ(plat::WildcardMatch(pattern, name), expected) << vtltest::Hex(pattern) << " vs " << vtltest::Hex(name);
    }
}

// A proxy bypass entry with many stars against a long host name: the
// backtracking matcher needed hours for these (n to the number of stars).
TEST(Files, ManyStarsAgainstALongNameAnswerAtOnce) {
    const std::string host = std::string(160, 'a') + ".jp";
    EXPECT_FALSE(plat::WildcardMatch("*.*.*.*.*.x", host));
    // Every a in the pattern can match and only the final b is missing, so a backtracking matcher
    // would try every placement of twelve a's among 300 before failing.
    EXPECT_FALSE(plat::WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(300, 'a')));
    EXPECT_TRUE(plat::WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(300, 'a') + "b"));
    EXPECT_TRUE(plat::WildcardMatch("*.*.*.*.*.x", "w.x.y.z.q.x"));
}

// What the writers of the working folder rely on against planted links: an
// exclusive creation fails on a link (dangling or not) instead of writing
// through it, modeNoFollow refuses one, and a mode is never set through one.
TEST(Files, LinksAreNeverFollowedWhereTheCallerSaysSo) {
    TempDir dir;
    WriteFileBytes(dir.file("target"), "target");
    ASSERT_EQ(::chmod(dir.file("target").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("missing").c_str(), dir.file("dangling").c_str()), 0);
    plat::File f;
    for (const char* name : {"link", "dangling"}) {
        SCOPED_TRACE(name);
        // The exclusive create fails with EEXIST on both links, so nothing is written through the
        // live link and nothing is created at the dangling link's target.
        EXPECT_FALSE(f.Open(dir.file(name), plat::File::modeCreate | plat::File::modeWrite | plat::File::modeExclusive));
        EXPECT_EQ(plat::GetLastError(), EEXIST);
        EXPECT_FALSE(f.Open(dir.file(name), plat::File::modeWrite | plat::File::modeNoFollow));
        // SetFileMode on a link fails with ELOOP instead of changing the mode of whatever the link
        // points at.
        EXPECT_FALSE(plat::SetFileMode(dir.file(name), 0600));
        EXPECT_EQ(plat::GetLastError(), ELOOP);
    }
    // Afterwards nothing exists at the dangling link's target, and the real target keeps its
    // content and its mode 0644.
    EXPECT_FALSE(plat::PathExists(dir.file("missing")));
    EXPECT_EQ(ReadFileBytes(dir.file("target")), "target");
    struct stat st;
    ASSERT_EQ(::stat(dir.file("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // On the regular file itself the same call succeeds and the mode changes.
    EXPECT_TRUE(plat::SetFileMode(dir.file("target"), 0600));
    ASSERT_EQ(::stat(dir.file("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, RenameNoReplaceRefusesAnExistingTarget) {
    TempDir dir;
    WriteFileBytes(dir.file("a"), "A");
    WriteFileBytes(dir.file("b"), "B");
    // Refused while b exists, and b keeps its content.
    EXPECT_FALSE(plat::RenameNoReplace(dir.file("a"), dir.file("b")));
    EXPECT_EQ(ReadFileBytes(dir.file("b")), "B");
    EXPECT_TRUE(plat::RenameNoReplace(dir.file("a"), dir.file("c")));
    EXPECT_FALSE(plat::PathExists(dir.file("a")));
    EXPECT_EQ(ReadFileBytes(dir.file("c")), "A");
}

TEST(Files, ReplaceFileContentsLeavesNoTemporaryAndKeepsOldOnFailure) {
    TempDir dir;
    ASSERT_TRUE(plat::ReplaceFileContents(dir.file("f"), "new", 0600));
    EXPECT_EQ(ReadFileBytes(dir.file("f")), "new");
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*", plat::kListAll, &entries));
    // Only f is listed, so the replacement left no temporary file beside it.
    EXPECT_EQ(entries.size(), 1u);
    // A target that is a folder cannot be replaced by a file.
    ASSERT_TRUE(plat::MakeDirectories(dir.file("d")));
    WriteFileBytes(dir.file("d/keep"), "k");
    // Fails because d is a folder. d and its file survive, and the listing still holds just f and
    // d, so the failed attempt left no temporary either.
    EXPECT_FALSE(plat::ReplaceFileContents(dir.file("d"), "x"));
    EXPECT_TRUE(plat::IsDirectory(dir.file("d")));
    ASSERT_TRUE(plat::ListDirectory(dir.path(), "*", plat::kListAll, &entries));
    EXPECT_EQ(entries.size(), 2u);
}

TEST(Files, DescriptorsAreCloseOnExec) {
    TempDir dir;
    // Probes descriptors 0 to 1023 with F_GETFD; a descriptor is open when the call does not
    // return -1.
    auto openFds = [] {
        std::vector<int> fds;
        for (int fd = 0; fd < 1024; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
        }
        return fds;
    };
    const std::vector<int> before = openFds();
    plat::File f;
    ASSERT_TRUE(f.Open(dir.file("x"), plat::File::modeWrite | plat::File::modeCreate));
    // The descriptor that appears after Open is the file's own. If several appear, the
    // highest-numbered one is kept.
    int opened = -1;
    for (const int fd : openFds()) {
        if (std::find(before.begin(), before.end(), fd) == before.end()) opened = fd;
    }
    ASSERT_GE(opened, 0);
    EXPECT_TRUE(fcntl(opened, F_GETFD) & FD_CLOEXEC);
}

TEST(Files, FailuresSetTheLastError) {
    TempDir dir;
    plat::File f;
    EXPECT_FALSE(f.Open(dir.file("missing/x"), plat::File::modeRead));
    // GetLastError returns the errno code of the failed open, and LastErrorText gives that code's
    // message text.
    EXPECT_EQ(plat::GetLastError(), ENOENT);
    EXPECT_EQ(plat::LastErrorText(), "No such file or directory");
}

TEST(Files, JoinAndSplit) {
    // An empty base yields the name alone, and a trailing slash on the base is not doubled.
    EXPECT_EQ(plat::JoinPath("", "a"), "a");
    EXPECT_EQ(plat::JoinPath("/x/", "a"), "/x/a");
    EXPECT_EQ(plat::JoinPath("/x", "a"), "/x/a");
    // DirName keeps the trailing slash, so its result can be joined with a name directly.
    EXPECT_EQ(plat::DirName("/x/表/a.txt"), "/x/表/");
    EXPECT_EQ(plat::BaseName("/x/表"), "表");
}

// A pipe, a link to one or a folder at a file's name: every way of opening
// it is refused at once, whether or not a peer is on the other end, and the
// thing at the name is left as it was.
TEST(Files, OnlyRegularFilesOpenAndNothingWaitsOnAPipe) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    // Read-write with no create flag, used both plain and mapped.
    const unsigned rw = plat::File::modeReadWrite;
    const unsigned created = plat::File::modeCreate | plat::File::modeWrite;
    const struct {
        const char* name;
        unsigned flags;
        bool mapped;
        // The errno the open must leave: ENXIO for the pipe or a link to it, EISDIR for the
        // folder.
        int error;
    } cases[] = {
        {"pipe", plat::File::modeRead, false, ENXIO},
        {"pipe", plat::File::modeWrite, false, ENXIO},
        {"pipe", created, false, ENXIO},
        {"pipe", created | plat::File::modeNoTruncate | plat::File::modeAppend, false, ENXIO},
        {"pipe", rw, false, ENXIO},
        {"pipe", plat::File::modeRead, true, ENXIO},
        {"pipe", rw | plat::File::modeCreate | plat::File::modeNoTruncate, true, ENXIO},
        {"link", plat::File::modeRead, false, ENXIO},
        {"link", created, false, ENXIO},
        {"link", plat::File::modeRead, true, ENXIO},
        {"folder", plat::File::modeRead, false, EISDIR},
        {"folder", plat::File::modeRead, true, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.mapped ? " mapped " : " ") + std::to_string(c.flags));
        bool opened = true;
        int error = 0;
        // Each open runs inside ReturnsWithoutWaitingOnPipe, which must report true. opened and
        // error are captured by reference so they can be checked after it returns.
        EXPECT_TRUE(vtltest::ReturnsWithoutWaitingOnPipe(fifo, [&] {
            if (c.mapped) {
                plat::MappableFile file;
                opened = file.Open(dir.file(c.name), c.flags);
            } else {
                plat::File file;
                opened = file.Open(dir.file(c.name), c.flags);
            }
            // Read straight after the open, inside the callback, before anything else can change
            // it.
            error = plat::GetLastError();
        }));
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, c.error);
    }
    std::string bytes;
    EXPECT_TRUE(vtltest::ReturnsWithoutWaitingOnPipe(fifo, [&] { EXPECT_FALSE(plat::ReadWholeFile(fifo, &bytes)); }));
    struct stat st;
    // lstat, which does not follow links, shows the pipe is still a pipe and the link still a link
    // after every attempt.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // With a reader on the other end the open for writing would succeed at
    // once: the pipe is still refused.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    plat::File file;
    // Even with a reader present, the create-and-write open fails with ENXIO, so the refusal
    // depends on what the name is, not on whether a peer waits.
    EXPECT_FALSE(file.Open(fifo, created));
    EXPECT_EQ(plat::GetLastError(), ENXIO);
    ::close(reader);
}

// A terminal or a pipe at one of the program's names is neither opened nor
// taken as the process's controlling terminal, whatever opens the name.
TEST(Files, NoOpenOpensATerminalOrAPipeAtTheName) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader on the pipe's other end: an open for writing would succeed at once.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const unsigned created = plat::File::modeCreate | plat::File::modeWrite;
    const struct {
        const char* what;
        // Each entry is one way the program opens a name, and it returns true when the open
        // succeeded.
        std::function<bool(const std::string&)> open;
    } opens[] = {
        {"read", [](const std::string& p) { plat::File f; return f.Open(p, plat::File::modeRead); }},
        {"text read", [](const std::string& p) { plat::File f; return f.Open(p, plat::File::modeRead | plat::File::typeText); }},
        {"write", [](const std::string& p) { plat::File f; return f.Open(p, plat::File::modeWrite); }},
        {"create", [&](const std::string& p) { plat::File f; return f.Open(p, created); }},
        {"append", [&](const std::string& p) {
             plat::File f;
             return f.Open(p, created | plat::File::modeNoTruncate | plat::File::modeAppend);
         }},
        {"read-write", [](const std::string& p) { plat::File f; return f.Open(p, plat::File::modeReadWrite); }},
        {"mapped read", [](const std::string& p) { plat::MappableFile f; return f.Open(p, plat::File::modeRead); }},
        {"mapped read-write", [](const std::string& p) {
             plat::MappableFile f;
             return f.Open(p, plat::File::modeReadWrite | plat::File::modeCreate | plat::File::modeNoTruncate);
         }},
        {"whole file", [](const std::string& p) { std::string b; return plat::ReadWholeFile(p, &b); }},
        {"ini value", [](const std::string& p) { std::string v; return plat::ReadIniValue(p, "CONFIG", "A", &v); }},
        {"mode", [](const std::string& p) { return plat::SetFileMode(p, 0600); }},
    };
    // Every open is tried once against a link to a pseudo-terminal and once against the pipe.
    for (const bool terminal : {true, false}) {
        for (const auto& o : opens) {
            SCOPED_TRACE(std::string(o.what) + (terminal ? " of a link to a terminal" : " of a pipe"));
            // A terminal of its own for each: one that a process took
            // and left is hung up.
            vtltest::PseudoTerminal pty;
            ASSERT_TRUE(pty.Made());
            // path is the name given to the open. The link is made again in every round so that it
            // points at this round's terminal, and DeleteFile first removes the previous round's
            // link so that symlink does not fail with EEXIST.
            const std::string path = terminal ? dir.file("tty-link") : fifo;
            plat::DeleteFile(dir.file("tty-link"));
            ASSERT_EQ(::symlink(pty.path().c_str(), dir.file("tty-link").c_str()), 0);
            // ProbeDeviceOpen watches the terminal or the pipe while the callback runs. A
            // successful open ends the callback's process at once with status 4. The report must
            // show the callback ran, the device was not opened and it did not become a controlling
            // terminal.
            const vtltest::DeviceOpenReport report = vtltest::ProbeDeviceOpen(terminal ? pty.path() : fifo, [&] {
                if (o.open(path)) ::_exit(4);
            });
            EXPECT_TRUE(report.ran);
            EXPECT_FALSE(report.opened);
            EXPECT_FALSE(report.terminal);
        }
    }
    ::close(reader);
}

}  // namespace
