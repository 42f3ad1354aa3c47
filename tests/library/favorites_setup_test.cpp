/*
 * Exercises FavoritesSetup against a settings INI file in a per-test working folder. Most tests
 * write raw bytes, load a setup through the fixture, then read or set values and check the getters
 * or the bytes written back. The EUC threshold is a static of EncodingString that SetAutoConv
 * changes, and the test clock is global, so the fixture restores both after each test. Other tests
 * pin the clock and time zone to check next-collection arithmetic, and run a reader thread against
 * the setters. A fake drive with five browser installs checks program defaults and bookmark
 * loading and saving by type.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "EncodingString.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "Secret.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "support/ScopedTimeZone.h"
#include "support/TestSupport.h"

namespace {

// Resumes each search just past the inserted text, so a replacement is never scanned again; for
// example Replace("/w/a/w", "/w", "X") finds 0, gives "X/a/w", searches again from 1, finds 3 and
// gives "X/aX".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Returns the marker "<absent>" when the read fails, so a test can tell a missing key from one
// stored empty.
std::string IniValue(const std::string& path, const std::string& key) {
    std::string value;
    if (!plat::ReadIniValue(path, "CONFIG", key, &value)) return "<absent>";
    return value;
}

class FavoritesSetupTest : public ::testing::Test {
protected:
    void SetUp() override { previousThreshold_ = EncodingString::m_nEucThreshold.load(); }
    void TearDown() override {
        // Clearing the clock here keeps a time pinned by one test out of the next.
        plat::ClearTestClock();
        EncodingString::m_nEucThreshold.store(previousThreshold_);
    }

    std::string Config() const { return work_.file("FavoritesConfig.ini"); }
    // Only the section header is supplied, so each caller's lines must carry their own CRLF
    // endings.
    void WriteConfig(const std::string& lines) { vtltest::WriteFileBytes(Config(), "[CONFIG]\r\n" + lines); }
    // Returns the object on the heap so the caller's scope decides when the destructor runs, which
    // several tests use to trigger the save on destruction.
    std::unique_ptr<FavoritesSetup> Loaded() {
        auto setup = std::make_unique<FavoritesSetup>();
        setup->Load(Config());
        return setup;
    }

    vtltest::WorkingFolder work_;
    // The initial 3 is overwritten in SetUp before any test body runs.
    int previousThreshold_ = 3;
};

TEST_F(FavoritesSetupTest, AFreshSaveWritesEveryKeyWithItsDefaultInOrder) {
    vtltest::ScopedTimeZone zone("Asia/Tokyo");
    // With the zone and the clock pinned, any time-derived value in the saved file is fixed, so
    // the whole file can be compared byte for byte.
    plat::SetTestClock(1765500000);
    FavoritesSetup setup;
    setup.Load(Config());
    setup.Save();

    // The working folder's path appears in the saved defaults, so it is replaced by the fixture's
    // placeholder before comparing.
    const std::string written = Replace(vtltest::ReadFileBytes(Config()), work_.path(), "@WORKING_FOLDER@/");
    EXPECT_EQ(written, vtltest::ReadFileBytes(vtltest::FixturePath("settings/FavoritesConfig.fresh.ini")));
    struct stat st;
    ASSERT_EQ(::stat(Config().c_str(), &st), 0);
    // Only the owner may read and write the saved settings.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FavoritesSetupTest, AnExistingFileIsClosedToOthersWhenSaved) {
    WriteConfig("AUTOCOLLECT=1\r\n");
    // The file starts readable by group and others, so the check below shows that Save narrows an
    // existing file's mode rather than only setting it on creation.
    ASSERT_TRUE(plat::SetFileMode(Config(), 0644));
    Loaded()->Save();
    struct stat st;
    ASSERT_EQ(::stat(Config().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(IniValue(Config(), "AUTOCOLLECT"), "1");
}

// Save writes only once per object: after the first save the file is deleted, and neither a second
// Save nor the destructor brings it back. A loaded object that never saved writes on destruction,
// and one that never loaded writes nothing.
TEST_F(FavoritesSetupTest, SavesOnceAndOnDestroyOnlyWhenLoaded) {
    {
        auto setup = Loaded();
        setup->SetProxyIP("proxy.example");
        setup->Save();
        ASSERT_TRUE(plat::DeleteFile(Config()));
        setup->SetProxyIP("other.example");
        setup->Save();
    }
    EXPECT_FALSE(plat::PathExists(Config()));

    {
        auto setup = Loaded();
        setup->SetProxyIP("at-exit.example");
    }
    // The value set before the block ended is on disk, so the destructor saved it.
    EXPECT_EQ(IniValue(Config(), "USE_PROXY_IP"), "at-exit.example");

    ASSERT_TRUE(plat::DeleteFile(Config()));
    { FavoritesSetup neverLoaded; }
    EXPECT_FALSE(plat::PathExists(Config()));
}

// Each case writes fresh lines, loads a new object and reads one value as text. The timeout keeps
// 300 and 600 but falls back to 60 for 5 and 900. "true" does not count as set; only "1" does.
// Collection and program indexes are zero-based, so index 1 reads key 02 and index 6 reads key 07,
// while genre 3 reads key 03. A program needs both a title and a path. The reference folder must
// name an existing directory, or the working folder is used. An absent next-collection time reads
// as the clock value.
TEST_F(FavoritesSetupTest, LoadReadsEachKeyByItsRule) {
    // The plain file, the real "pages" directory and a missing name let the folder rule be checked
    // against each kind of path.
    vtltest::TempDir other;
    vtltest::WriteFileBytes(other.file("plain-file"), "x");
    ASSERT_TRUE(plat::MakeDirectories(other.file("pages")));

    struct Case {
        std::string lines;
        std::function<std::string(FavoritesSetup&)> read;
        std::string expected;
    } cases[] = {
        {"", [](FavoritesSetup& s) { return std::to_string(s.GetConnectionTimeout()); }, "60"},
        {"CONNECTIONTIMEOUT=5\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetConnectionTimeout()); }, "60"},
        {"CONNECTIONTIMEOUT=300\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetConnectionTimeout()); },
         "300"},
        {"CONNECTIONTIMEOUT=600\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetConnectionTimeout()); },
         "600"},
        {"CONNECTIONTIMEOUT=900\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetConnectionTimeout()); }, "60"},
        {"TOPMOST_URLFIND=true\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetTopmost(0)); }, "0"},
        {"TOPMOST_URLFIND=1\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetTopmost(0)); }, "1"},
        {"USE_PROXY=2\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetUseProxy()); }, "0"},
        {"", [](FavoritesSetup& s) { return std::to_string(s.GetCollectionItem(1)); }, "0"},
        {"COLLECTION_ITEM02=1\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetCollectionItem(1)); }, "1"},
        {"URLMAKEUPCOUNT=3\r\n", [](FavoritesSetup& s) { return std::to_string(s.GetMakeupCount()); }, "20"},
        {"EXEC_APPTITLE03=Mine\r\nEXEC_APP03=\r\n",
         [](FavoritesSetup& s) { return s.GetExecAppTitle(2).value_or("<none>"); }, "<none>"},
        {"EXEC_APPTITLE07=\r\nEXEC_APP07=/usr/bin/mine\r\n",
         [](FavoritesSetup& s) { return s.GetExecApp(6).value_or("<none>"); }, "<none>"},
        {"EXEC_APPTITLE07=Mine\r\nEXEC_APP07=/usr/bin/mine\r\n",
         [](FavoritesSetup& s) { return *s.GetExecAppTitle(6) + "|" + *s.GetExecApp(6); }, "Mine|/usr/bin/mine"},
        {"URLREFFOLDER=" + other.file("pages") + "\r\n", [](FavoritesSetup& s) { return s.GetUrlRefFolder(); },
         other.file("pages")},
        {"URLREFFOLDER=" + other.file("pages/") + "\r\n", [](FavoritesSetup& s) { return s.GetUrlRefFolder(); },
         other.file("pages/")},
        {"URLREFFOLDER=" + other.file("plain-file") + "\r\n", [](FavoritesSetup& s) { return s.GetUrlRefFolder(); },
         work_.path()},
        {"URLREFFOLDER=" + other.file("missing") + "\r\n", [](FavoritesSetup& s) { return s.GetUrlRefFolder(); },
         work_.path()},
        // A pattern that matches the folder is no folder name.
        {"URLREFFOLDER=" + other.file("pag*") + "\r\n", [](FavoritesSetup& s) { return s.GetUrlRefFolder(); },
         work_.path()},
        {"URLREFFOLDER=C:\\Vantelo\\\r\n", [](FavoritesSetup& s) { return s.GetUrlRefFolder(); }, work_.path()},
        {"URLREFFOLDER=\r\n", [](FavoritesSetup& s) { return s.GetUrlRefFolder(); }, work_.path()},
        {"USE_PROXY_PASSWORD=\r\n", [](FavoritesSetup& s) { return s.GetProxyPassword(); }, ""},
        {"USE_PROXY_PASSWORD=" + EncodeSecret("u", "pa ss") + "\r\n",
         [](FavoritesSetup& s) { return s.GetProxyPassword(); }, "pa ss"},
        {"DEBUG=5\r\nBACKUP=4\r\n",
         [](FavoritesSetup& s) { return std::to_string(s.GetDebug()) + std::to_string(s.GetBackup()); }, "54"},
        {"AUTOCOLLECT_NEXTDOT=1234567890\r\n",
         [](FavoritesSetup& s) { return std::to_string(s.GetNextCollectTime()); }, "1234567890"},
        // Beyond 2038 the time still reads whole.
        {"AUTOCOLLECT_NEXTDOT=4102444800\r\n",
         [](FavoritesSetup& s) { return std::to_string(s.GetNextCollectTime()); }, "4102444800"},
        {"", [](FavoritesSetup& s) { return std::to_string(s.GetNextCollectTime()); }, "1700000000"},
        {"GENRE_NAME03=ニュース\r\nGENRE_ONOFF03=1\r\n",
         [](FavoritesSetup& s) {
             // The genre getter fills out-parameters, so the lambda joins the name and the flag
             // into one string, as "...1".
             std::string name;
             BOOL on = 0;
             s.GetGenre(3, name, on);
             return name + std::to_string(on);
         },
         "ニュース1"},
    };
    for (const Case& c : cases) {
        // The empty-config case for the next collection time expects exactly this clock value, so
        // the clock is reset before every load.
        plat::SetTestClock(1700000000);
        WriteConfig(c.lines);
        auto setup = Loaded();
        // Streaming the raw lines names the failing case, since several cases read the same
        // getter.
        EXPECT_EQ(c.read(*setup), c.expected) << c.lines;
    }
}

// Values set in one object reach the file when it is destroyed, and a second object loads them
// back. The proxy password is stored only in its encoded form, which depends on the user set just
// before it.
TEST_F(FavoritesSetupTest, ValuesRoundTripThroughTheFile) {
    {
        auto setup = Loaded();
        setup->SetProxyUser("user");
        setup->SetProxyPassword("秘密 pass");
        setup->SetRemainderTime(4102444800);
        setup->SetGenre(9, "趣味", TRUE);
        setup->SetExecApp(9, "Tenth", "/opt/tenth/bin/tenth");
        setup->SetColor(FavoritesSetup::COLOR_LIST_BGCOLOR, RGB(1, 2, 3));
        setup->SetCollectionItem(10, FALSE);
        setup->SetTopmost(1, TRUE);
    }
    const std::string stored = IniValue(Config(), "USE_PROXY_PASSWORD");
    EXPECT_EQ(stored, EncodeSecret("user", "秘密 pass"));
    // Even the ASCII part of the password must not appear anywhere in the file bytes.
    EXPECT_EQ(vtltest::ReadFileBytes(Config()).find("pass"), std::string::npos);
    // Topmost index 1 is stored under this key name, not under a numbered one.
    EXPECT_EQ(IniValue(Config(), "TOPMOST_URLINPUT"), "1");

    auto setup = Loaded();
    EXPECT_EQ(setup->GetProxyPassword(), "秘密 pass");
    // A time past the signed 32-bit range survives the round trip.
    EXPECT_EQ(setup->GetNextCollectTime(), 4102444800);
    std::string name;
    BOOL on = FALSE;
    setup->GetGenre(9, name, on);
    EXPECT_EQ(name, "趣味");
    EXPECT_TRUE(on);
    EXPECT_EQ(setup->GetExecApp(9).value_or(""), "/opt/tenth/bin/tenth");
    EXPECT_EQ(setup->GetColor(FavoritesSetup::COLOR_LIST_BGCOLOR), RGB(1, 2, 3));
    EXPECT_FALSE(setup->GetCollectionItem(10));
    EXPECT_TRUE(setup->GetTopmost(1));
}

// The stored indexes are beyond their tables, so each getter yields its default's value. The save
// on destruction still writes the raw numbers back unchanged.
TEST_F(FavoritesSetupTest, HandEditedValuesSurviveASave) {
    WriteConfig("DEBUG=5\r\nBACKUP=3\r\nMAXITEMRANGE=7\r\nURLMAKEUPCOUNT=9\r\nEVERYUSECOUNT=-1\r\n");
    {
        auto setup = Loaded();
        // Indexes outside their tables give the defaults' values...
        EXPECT_EQ(setup->GetMaxItems(), 1000);
        EXPECT_EQ(setup->GetMakeupCount(), 10);
        EXPECT_EQ(setup->GetEveryuseItems(), 20);
    }
    // ...and are written back as they were.
    EXPECT_EQ(IniValue(Config(), "MAXITEMRANGE"), "7");
    EXPECT_EQ(IniValue(Config(), "URLMAKEUPCOUNT"), "9");
    EXPECT_EQ(IniValue(Config(), "EVERYUSECOUNT"), "-1");
    EXPECT_EQ(IniValue(Config(), "DEBUG"), "5");
    EXPECT_EQ(IniValue(Config(), "BACKUP"), "3");
}

// A file that another tool passed through keeps the user's switches, and
// the save after it writes them back as they were, in one section.
TEST_F(FavoritesSetupTest, StrayCarriageReturnsAndAByteOrderMarkKeepTheSwitches) {
    // Each row frames the same five lines with different line endings or a leading mark, so a
    // plain CRLF reader could misread them.
    const std::string lines[] = {"AUTOCOLLECT=1", "URLREFERENCE=0", "USE_PROXY=1", "USE_PROXY_IP=proxy.example",
                                 "AUTOCOLLECT_CYCLEWEEK=5"};
    struct Row {
        const char* name;
        const char* prefix;
        const char* end;
    } rows[] = {{"CR CR LF", "", "\r\r\n"}, {"CR only", "", "\r"}, {"byte-order mark", "\xEF\xBB\xBF", "\r\n"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The prefix goes before the section header, so the mark is the first bytes of the file.
        std::string bytes = std::string(r.prefix) + "[CONFIG]" + r.end;
        for (const auto& line : lines) bytes += line + r.end;
        vtltest::WriteFileBytes(Config(), bytes);
        {
            auto setup = Loaded();
            EXPECT_TRUE(setup->GetAutoCollect());
            EXPECT_FALSE(setup->GetUrlReference());
            EXPECT_TRUE(setup->GetUseProxy());
            EXPECT_EQ(setup->GetCycleWeek(), 5);
        }
        const std::string saved = vtltest::ReadFileBytes(Config());
        // The first and last positions match, so the header appears exactly once. The value checks
        // that follow show it is present.
        EXPECT_EQ(saved.find("[CONFIG]"), saved.rfind("[CONFIG]"));
        EXPECT_EQ(IniValue(Config(), "AUTOCOLLECT"), "1");
        EXPECT_EQ(IniValue(Config(), "URLREFERENCE"), "0");
        EXPECT_EQ(IniValue(Config(), "USE_PROXY_IP"), "proxy.example");
        // The save rewrites every line ending, so no doubled carriage return remains.
        EXPECT_EQ(saved.find("\r\r"), std::string::npos);
    }
}

// An editor that saves the settings as UTF-8 marks them so: the Japanese
// values read as written, and the next save writes Shift_JIS as always.
TEST_F(FavoritesSetupTest, AUtf8FileWithAByteOrderMarkReadsItsJapaneseValues) {
    // The source literals are Shift_JIS bytes, so converting them gives the UTF-8 bytes an editor
    // would write.
    const std::string utf8Title = plat::SjisToUtf8("予定表");
    const std::string utf8Proxy = plat::SjisToUtf8("代理.example");
    vtltest::WriteFileBytes(Config(), "\xEF\xBB\xBF[CONFIG]\r\nFAVORITES_TITLE01=" + utf8Title +
                                          "\r\nUSE_PROXY_IP=" + utf8Proxy + "\r\nMEMO=" + plat::SjisToUtf8("手書きのメモ") +
                                          "\r\n");
    {
        auto setup = Loaded();
        // The getter returns the Shift_JIS form even though the file held UTF-8.
        EXPECT_EQ(setup->GetFavoritesTitle(0), "予定表");
    }
    const std::string saved = vtltest::ReadFileBytes(Config());
    // The byte-order mark is dropped; the saved file starts directly with the header.
    EXPECT_EQ(saved.compare(0, 10, "[CONFIG]\r\n"), 0);
    EXPECT_NE(saved.find("\r\nFAVORITES_TITLE01=予定表\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nUSE_PROXY_IP=代理.example\r\n"), std::string::npos);
    // A key that is not ours is kept, in Shift_JIS like the rest.
    EXPECT_NE(saved.find("\r\nMEMO=手書きのメモ\r\n"), std::string::npos);
    // No UTF-8 copy of the title is left after the save.
    EXPECT_EQ(saved.find(utf8Title), std::string::npos);
}

TEST_F(FavoritesSetupTest, AFailedSaveIsLogged) {
    FavoritesSetup setup;
    // The parent folder does not exist, so Save cannot create the file, and the log must name both
    // the method and the path.
    setup.Load(work_.file("missing-folder/FavoritesConfig.ini"));
    setup.Save();
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    EXPECT_NE(log.find("FavoritesSetup::Save"), std::string::npos);
    EXPECT_NE(log.find("missing-folder/FavoritesConfig.ini"), std::string::npos);
}

// All cases act in order on one object, so some expectations depend on earlier ones. The timeout
// accepts 10 through 600 and falls back to 60 otherwise. SetMakeupTiming refuses 7 and -1 and
// keeps the 6 set just before. For the close dialogs, 0 * 10 + 1 = 1 shows that index 2 became
// FALSE while index 9 still reads TRUE. For the every-use status, 500 + 0 shows index 3 untouched.
// Colour index 5 is refused and 10 accepted, and program index 10 and an empty entry give no
// program.
TEST_F(FavoritesSetupTest, SettersKeepTheirRanges) {
    FavoritesSetup s;
    struct Case {
        std::function<void()> set;
        std::function<int()> get;
        int expected;
    } cases[] = {
        {[&] { s.SetConnectionTimeout(9); }, [&] { return s.GetConnectionTimeout(); }, 60},
        {[&] { s.SetConnectionTimeout(10); }, [&] { return s.GetConnectionTimeout(); }, 10},
        {[&] { s.SetConnectionTimeout(600); }, [&] { return s.GetConnectionTimeout(); }, 600},
        {[&] { s.SetConnectionTimeout(601); }, [&] { return s.GetConnectionTimeout(); }, 60},
        {[&] { s.SetMakeupTiming(6); }, [&] { return s.GetMakeupCount(); }, 50},
        {[&] { s.SetMakeupTiming(7); }, [&] { return s.GetMakeupTiming(); }, 6},
        {[&] { s.SetMakeupTiming(-1); }, [&] { return s.GetMakeupTiming(); }, 6},
        {[&] { s.SetAutoConv(4); }, [] { return EncodingString::m_nEucThreshold.load(); }, 0},
        {[&] { s.SetAutoConv(5); }, [] { return EncodingString::m_nEucThreshold.load(); }, 0},
        {[&] { s.SetAutoConv(2); }, [] { return EncodingString::m_nEucThreshold.load(); }, 8},
        {[&] { s.SetModifyList(0); }, [&] { return s.GetModifyList(); }, 1},
        {[&] { s.SetMaxItemRange(4); }, [&] { return s.GetMaxItems(); }, 3000},
        {[&] { s.SetEveryuseCount(2); }, [&] { return s.GetEveryuseItems(); }, 30},
        {[&] { s.SetUrlRefPort(""); }, [&] { return s.GetUrlRefPortNumber(); }, 0},
        {[&] { s.SetUrlRefPort("20000x"); }, [&] { return s.GetUrlRefPortNumber(); }, 20000},
        {[&] { s.SetCollectionItem(11, TRUE); }, [&] { return s.GetCollectionItem(11); }, 0},
        {[&] { s.SetCollectionCondition(-1, FALSE); }, [&] { return s.GetCollectionCondition(0); }, 1},
        {[&] { s.SetTopmost(5, FALSE); }, [&] { return s.GetTopmost(5); }, 1},
        {[&] { s.SetCloseDialog(2, FALSE); }, [&] { return s.GetCloseDialog(2) * 10 + s.GetCloseDialog(9); }, 1},
        {[&] { s.SetEveryuseStatus(1, 500); }, [&] { return s.GetEveryuseStatus(1) + s.GetEveryuseStatus(3); }, 500},
        {[&] { s.SetColor(5, 0x123456); }, [&] { return static_cast<int>(s.GetColor(5)); }, 0},
        {[&] { s.SetColor(10, 0x123456); }, [&] { return static_cast<int>(s.GetColor(10)); }, 0x123456},
        {[&] { s.SetExecApp(10, "x", "y"); }, [&] { return s.GetExecApp(10).has_value() ? 1 : 0; }, 0},
        {[&] { s.SetExecApp(0, "", ""); }, [&] { return s.GetExecApp(0).has_value() ? 1 : 0; }, 0},
    };
    // The sizeof ratio is the element count of the case array.
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        cases[i].set();
        EXPECT_EQ(cases[i].get(), cases[i].expected) << "case " << i;
    }
    // The refused timing value appears in the log message, so a bad setting can be traced.
    EXPECT_NE(vtltest::ReadFileBytes(GetLogFileName()).find("FavoritesSetup::SetMakeupTiming 範囲オーバーです。(7)"),
              std::string::npos);

    // For each of these indexes the name just set does not come back; the getter yields the
    // literal below together with TRUE.
    for (int genre : {0, 12, -1}) {
        std::string name;
        BOOL on = FALSE;
        s.SetGenre(genre, "x", FALSE);
        s.GetGenre(genre, name, on);
        EXPECT_EQ(name, "全部") << genre;
        EXPECT_TRUE(on) << genre;
    }
}

// Weekdays count from Sunday as 0, so 3 is the Wednesday of "now" and 2 the Tuesday. A 9:00
// Wednesday slot has passed at 10:00 and moves a week ahead, while 11:00 is later the same day.
// The Tuesday slot is six days ahead.
TEST_F(FavoritesSetupTest, NextCollectionTimeInTokyo) {
    vtltest::ScopedTimeZone zone("Asia/Tokyo");
    // 2026-12-09 is a Wednesday.
    const std::time_t now = vtltest::LocalSeconds(2026, 12, 9, 10, 0);
    struct Case {
        int weekday, hour, minute;
        std::time_t expected;
    } cases[] = {
        {3, 9, 0, vtltest::LocalSeconds(2026, 12, 16, 9, 0)},
        {3, 11, 0, vtltest::LocalSeconds(2026, 12, 9, 11, 0)},
        // Exactly now counts as passed.
        {3, 10, 0, vtltest::LocalSeconds(2026, 12, 16, 10, 0)},
        {2, 23, 59, vtltest::LocalSeconds(2026, 12, 15, 23, 59)},
    };
    for (const Case& c : cases) {
        plat::SetTestClock(now);
        FavoritesSetup s;
        s.SetCycleWeek(c.weekday);
        s.SetCycleHour(c.hour);
        s.SetCycleMinute(c.minute);
        // A zero remainder makes the setter work out the next time from the cycle and the clock.
        // The final block shows that a non-zero value is kept as given.
        s.SetRemainderTime(0);
        EXPECT_EQ(s.GetNextCollectTime(), c.expected) << c.weekday << " " << c.hour << ":" << c.minute;
    }
    // The last case's computed time is logged in ctime form.
    EXPECT_NE(vtltest::ReadFileBytes(GetLogFileName())
                  .find("FavoritesSetup::SetRemainderTime 次の周期は、[Tue Dec 15 23:59:00 2026]です。"),
              std::string::npos);

    FavoritesSetup s;
    s.SetRemainderTime(12345);
    EXPECT_EQ(s.GetNextCollectTime(), 12345);
}

// Adding a fixed 604800 seconds across a clock change would land at 10:00 in one case and 8:00 in
// the other. Checking the local hour shows the week is added in local calendar time.
TEST_F(FavoritesSetupTest, AWeekLaterKeepsTheHourAcrossDaylightSaving) {
    vtltest::ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        std::time_t now;
        int weekday;
        std::time_t expected;
    } cases[] = {
        // Monday 09:00 has passed on Monday 10:00; clocks go forward on the
        // Sunday between.
        {vtltest::LocalSeconds(2026, 3, 23, 10, 0), 1, vtltest::LocalSeconds(2026, 3, 30, 9, 0)},
        // And back, on 2026-10-25.
        {vtltest::LocalSeconds(2026, 10, 19, 10, 0), 1, vtltest::LocalSeconds(2026, 10, 26, 9, 0)},
    };
    for (const Case& c : cases) {
        plat::SetTestClock(c.now);
        FavoritesSetup s;
        s.SetCycleWeek(c.weekday);
        s.SetCycleHour(9);
        s.SetCycleMinute(0);
        s.SetRemainderTime(0);
        EXPECT_EQ(s.GetNextCollectTime(), c.expected);
        EXPECT_EQ(plat::LocalTime(s.GetNextCollectTime()).tm_hour, 9);
    }
}

// The reader accepts only the two values written or the initial empty string, so a torn read of
// the two differently sized strings fails the test.
TEST_F(FavoritesSetupTest, OtherThreadsReadWhileTheGuiThreadSets) {
    FavoritesSetup setup;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string ip = setup.GetProxyIP();
            EXPECT_TRUE(ip == "a.example" || ip == "bb.example.example" || ip.empty()) << ip;
            (void)setup.GetProxyPassword();
            (void)setup.GetUrlRefFolder();
            (void)setup.GetMakeupCount();
            (void)setup.GetUrlRefPortNumber();
            (void)setup.GetCollectNoBody();
        }
    });
    // Each setter alternates between two differently sized values on every pass, so reads overlap
    // writes of changing length.
    for (int i = 0; i < 2000; ++i) {
        setup.SetProxyIP(i % 2 ? "a.example" : "bb.example.example");
        // The password length cycles from 0 to 63 characters.
        setup.SetProxyPassword(std::string(static_cast<std::size_t>(i % 64), 'p'));
        setup.SetUrlRefFolder(i % 2 ? "/tmp/" : "/var/tmp/long-folder-name/");
        setup.SetMakeupTiming(i % 7);
        setup.SetUrlRefPort(std::to_string(10000 + i));
        setup.SetCollectNoBody(i % 2);
    }
    // The flag must be set before join, or the reader's loop never ends.
    stop = true;
    reader.join();
}

// A literal with its NUL bytes, without the terminating one.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the terminating NUL, so N - 1 keeps the embedded NULs and drops only the last;
    // Bytes("a\0b") has N = 4 and gives 3 bytes.
    return std::string(text, N - 1);
}

// All five browsers "installed" through the registry stand-in, on a drive C:
// inside the working folder, each with one profile.
class FiveBrowsers {
public:
    // Only the first placeholder is replaced; 9 is the length of "@DRIVE_C@".
    explicit FiveBrowsers(const vtltest::TempDir& work) : c_(work.file("c/")) {
        std::string registry = vtltest::ReadFileBytes(vtltest::FixturePath("browsers/registry.ini"));
        registry.replace(registry.find("@DRIVE_C@"), 9, c_);
        vtltest::WriteFileBytes(work.file("registry.ini"), registry);
        ::setenv("VTLTEST_USER", "taro", 1);
        const std::string mozilla = "Users/taro/Application Data/Mozilla/";
        File("Users/taro/Favorites/News.url", "[InternetShortcut]\r\nURL=http://news.example/\r\n");
        // The profile data is a NUL-separated name and value pair, which is why Bytes is used
        // instead of a plain string.
        File("WINDOWS/nsreg.dat", Bytes("ProfileLocation\0C:\\Program Files\\Netscape\\Users\\taro\0"));
        File("Program Files/Netscape/Users/taro/bookmark.htm",
             vtltest::ReadFileBytes(vtltest::FixturePath("browsers/nn-read.htm")));
        File("Program Files/Netscape/Users/taro/prefs.js", "");
        File(mozilla + "registry.dat",
             Bytes("directory\0C:\\Users\\taro\\Application Data\\Mozilla\\Profiles\\taro\\ab12.slt\0"));
        File(mozilla + "Profiles/taro/ab12.slt/bookmarks.html",
             vtltest::ReadFileBytes(vtltest::FixturePath("browsers/nn6-golden.html")));
        File(mozilla + "Profiles/taro/ab12.slt/prefs.js", "");
        // This file uses LF endings only, unlike the CRLF data elsewhere.
        File("Program Files/Opera/opera6.ini", "[User Prefs]\nHot List File Ver2=C:\\Program Files\\Opera\\hot.adr\n");
        File("Program Files/Opera/hot.adr", vtltest::ReadFileBytes(vtltest::FixturePath("browsers/opera-read.adr")));
    }
    ~FiveBrowsers() { ::unsetenv("VTLTEST_USER"); }
    // The type is one-based, from 1 to 5, matching the order of the table.
    std::string Program(int type) const {
        const char* const programs[] = {"Internet Explorer/IEXPLORE.EXE", "Netscape/Communicator/Program/netscape.exe",
                                        "Netscape/Netscape 6/netscp6.exe", "Netscape/Netscape/Netscp.exe",
                                        "Opera/Opera6.exe"};
        return c_ + "Program Files/" + programs[type - 1];
    }

private:
    // ASSERT_TRUE in a void helper only returns from this helper, and the test goes on.
    void File(const std::string& relative, const std::string& bytes) {
        ASSERT_TRUE(plat::MakeDirectories(plat::DirName(c_ + relative)));
        vtltest::WriteFileBytes(c_ + relative, bytes);
    }
    std::string c_;
};

// Once loaded, each of the first five program entries names a browser type found on the fake
// drive, and index 5 has none. In the cases, a stored title with no path key keeps the found path.
// A path stored empty, or an empty title, removes the entry.
TEST_F(FavoritesSetupTest, ProgramEntriesDefaultToTheBrowsersFound) {
    FiveBrowsers browsers(work_);
    {
        auto setup = Loaded();
        const char* const names[] = {"InternetExplorer", "Netscape 4.x", "Netscape 6.x", "Netscape 7.x", "Opera"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(setup->GetExecAppTitle(i).value_or("<none>"), names[i]);
            EXPECT_EQ(setup->GetExecApp(i).value_or("<none>"), browsers.Program(i + 1));
        }
        EXPECT_FALSE(setup->GetExecApp(5).has_value());
    }
    struct Case {
        std::string lines;
        std::string title, path;
    } cases[] = {
        {"EXEC_APPTITLE03=NN6\r\n", "NN6", browsers.Program(3)},
        // A path stored empty stays empty although the browser is there.
        {"EXEC_APPTITLE03=NN6\r\nEXEC_APP03=\r\n", "<none>", "<none>"},
        {"EXEC_APPTITLE03=\r\n", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        WriteConfig(c.lines);
        auto setup = Loaded();
        EXPECT_EQ(setup->GetExecAppTitle(2).value_or("<none>"), c.title) << c.lines;
        EXPECT_EQ(setup->GetExecApp(2).value_or("<none>"), c.path) << c.lines;
    }
    // A fresh object has no program entries until the file is loaded.
    FavoritesSetup fresh;
    EXPECT_FALSE(fresh.GetExecApp(0).has_value());
}

TEST_F(FavoritesSetupTest, BookmarksAreHandedToTheBrowserOfTheirType) {
    FiveBrowsers browsers(work_);
    FavoritesSetup setup;
    std::vector<BookmarkCollection*> lists;
    // The setup supplies one collection per browser type, in type order from 1 to 5.
    setup.GetBookmarkLists(&lists);
    std::vector<int> types;
    std::vector<int> loaded;
    for (BookmarkCollection* c : lists) {
        types.push_back(c->GetType());
        loaded.push_back(setup.LoadBookmarks(c));
        // The count LoadBookmarks returns matches the number of items it put in the collection.
        EXPECT_EQ(c->GetCount(), loaded.back());
    }
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(loaded, (std::vector<int>{1, 8, 4, 4, 7}));

    // Written in the format of the type asked for, not the collection's own.
    BookmarkCollection* opera = lists[4];
    // The type argument chooses the output format, so the HTML list tag appears although the
    // collection came from another format.
    EXPECT_GT(setup.SaveBookmarks(BookmarkCollection::TYPE_NNV6, work_.file("out.html"), opera), 0);
    EXPECT_NE(vtltest::ReadFileBytes(work_.file("out.html")).find("<DL>"), std::string::npos);
}

// Type 0 on load, type 6 on save and a null collection each return 0 items.
TEST_F(FavoritesSetupTest, BookmarkWorkOfAnUnknownTypeDoesNothing) {
    FavoritesSetup setup;
    BookmarkCollection collection;
    collection.SetType(0);
    EXPECT_EQ(setup.LoadBookmarks(&collection), 0);
    EXPECT_EQ(setup.SaveBookmarks(6, work_.file("out"), &collection), 0);
    EXPECT_EQ(setup.LoadBookmarks(nullptr), 0);
}

}  // namespace
