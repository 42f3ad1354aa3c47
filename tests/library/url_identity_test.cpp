// One URL identity at every door of the database: spellings of one URL that
// differ in letter case, a trailing "/", a trailing CR or blank, in every
// order, through the load, the database import, the favorites import and
// the registration. Whatever the database holds afterwards, a save and a load
// give the same records and a second save the same bytes, and no title or
// comment is gone without a log line naming its spelling.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CommonTools.h"
#include "FavoritesFile.h"
#include "Log.h"
#include "StoreFixture.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/files.h"
#include "support/TestSupport.h"

using vtltest::ReadFileBytes;
using vtltest::WriteFileBytes;

namespace {

// One record of a case: its spelling (on the host of its case) and the
// texts that tell it apart.
struct Entry {
    std::string url;
    std::string title;
    std::string comment;
    int count;
};

struct Snapshot {
    std::string url, title, comment;
    int count;
    bool operator==(const Snapshot& o) const {
        return url == o.url && title == o.title && comment == o.comment && count == o.count;
    }
};

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
    return out << "{" << ::testing::PrintToString(s.url) << ", " << s.title << ", " << s.comment << ", " << s.count
               << "}";
}

const char* const kSpellings[] = {"", "/"};
const char* const kEnds[] = {"", "\r", " "};

// The spellings of the URL "http://<host>": lower or upper case, with or
// without "/", and (withEnds) followed by a CR or a blank.
std::vector<std::string> Spellings(bool withEnds) {
    std::vector<std::string> out;
    for (const char* host : {"a", "A"}) {
        for (const char* slash : kSpellings) {
            for (const char* end : kEnds) {
                if (!withEnds && *end) continue;
                out.push_back(std::string("http://") + host + "%" + slash + end);
            }
        }
    }
    return out;
}

// Every sequence of length from to to over the spellings, with repetition.
void Sequences(const std::vector<std::string>& spellings, std::size_t from, std::size_t to,
               std::vector<std::vector<std::string>>* out) {
    std::vector<std::size_t> digits;
    for (std::size_t length = from; length <= to; ++length) {
        digits.assign(length, 0);
        for (;;) {
            std::vector<std::string> sequence;
            for (std::size_t d : digits) sequence.push_back(spellings[d]);
            out->push_back(sequence);
            std::size_t i = 0;
            while (i < length && ++digits[i] == spellings.size()) digits[i++] = 0;
            if (i == length) break;
        }
    }
}

// The cases' records: case i puts its spellings on a host of its own (the
// "%" of a spelling becomes the case number), so that the cases share one
// database without touching each other.
std::vector<std::vector<Entry>> Cases(const std::vector<std::vector<std::string>>& sequences) {
    std::vector<std::vector<Entry>> cases;
    int n = 0;
    for (std::size_t c = 0; c < sequences.size(); ++c) {
        std::vector<Entry> entries;
        char number[32];
        std::snprintf(number, sizeof number, "%05u", static_cast<unsigned>(c));
        for (const std::string& spelling : sequences[c]) {
            std::string url = spelling;
            url.replace(url.find('%'), 1, number);
            ++n;
            entries.push_back({url, "t" + std::to_string(n), "c" + std::to_string(n), n});
        }
        cases.push_back(entries);
    }
    return cases;
}

std::string FileOf(const std::vector<Entry>& entries) {
    std::string bytes = "size=" + std::to_string(entries.size()) + "\r\n";
    for (const Entry& e : entries) {
        bytes += "0," + e.url + "\r\n1," + e.title + "\r\n2," + e.comment + "\r\n6," + std::to_string(e.count) + "\r\n";
    }
    return bytes;
}

URLInfo* RecordOf(const Entry& e) {
    URLInfo* record = new URLInfo(e.url);
    record->SetTitle(e.title);
    record->SetComment(e.comment);
    record->SetReferenceCount(e.count);
    return record;
}

std::vector<Snapshot> Records(URLDB& db) {
    URLDB::Guard guard;
    std::vector<Snapshot> out;
    for (int i = 0; i < db.GetCount(); ++i) {
        const URLInfo* r = db.GetAt(i);
        out.push_back({r->GetURL(), r->GetTitle(), r->GetComment(), r->GetReferenceCount()});
    }
    return out;
}

class URLIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLevel_ = g_nLogLevel.load();
        SetLogLevel(5);
        plat::DeleteFile(GetLogFileName());
    }
    void TearDown() override { SetLogLevel(savedLevel_); }

    std::string Path(const char* name) { return CommonTools::GetWorkingPath(name); }

    // Loads the bytes from a file into db, as a start-up or an import does.
    void Load(const std::string& bytes, URLDB& db) {
        const std::string path = Path("in.db");
        WriteFileBytes(path, bytes);
        ASSERT_TRUE(file_.Load(path, &db));
    }

    std::string Save(URLDB& db, const char* name) {
        std::string path = Path(name);
        EXPECT_TRUE(file_.Save(path, &db, nullptr));
        return ReadFileBytes(path);
    }

    // Saves db, loads the file into a new database and saves that: the same
    // records, then the same bytes. Then every entry's title and comment is
    // still held, or a log line of a merge or a discard names its spelling.
    void ExpectStable(URLDB& db, const std::vector<std::vector<Entry>>& cases) {
        const std::string first = Save(db, "first.db");
        URLDB again(0, 0, 10);
        const std::string copy = Path("copy.db");
        WriteFileBytes(copy, first);
        ASSERT_TRUE(file_.Load(copy, &again));
        const std::vector<Snapshot> before = Records(db);
        const std::vector<Snapshot> after = Records(again);
        EXPECT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
            if (!(before[i] == after[i])) {
                ADD_FAILURE() << "record " << i << " saved as " << ::testing::PrintToString(before[i])
                              << " loads as " << ::testing::PrintToString(after[i]);
                break;
            }
        }
        EXPECT_TRUE(first == Save(again, "second.db")) << "a second save writes other bytes";

        std::set<std::string> titles, comments;
        for (const Snapshot& s : before) {
            titles.insert(s.title);
            comments.insert(s.comment);
        }
        // The spellings that lines of merges and discards name, by their
        // URL without case and trailing "/"s.
        std::map<std::string, std::vector<std::string>> named;
        const auto key = [](std::string url) {
            while (!url.empty() && url.back() == '/') url.pop_back();
            for (char& c : url) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return url;
        };
        std::istringstream log(ReadFileBytes(GetLogFileName()));
        for (std::string line; std::getline(log, line);) {
            if (line.find("まとめました") == std::string::npos && line.find("URLを更新") == std::string::npos &&
                line.find("既にあるので破棄") == std::string::npos) {
                continue;
            }
            for (std::size_t open = line.find('('); open != std::string::npos; open = line.find('(', open + 1)) {
                const std::size_t close = line.find(')', open);
                if (close == std::string::npos) break;
                const std::string url = line.substr(open + 1, close - open - 1);
                named[key(url)].push_back(url);
            }
        }
        // A record's spelling may change by a merge before another merge
        // takes it over: a line that names its URL in any spelling counts.
        const auto logged = [&](const std::string& url) {
            const auto it = named.find(key(url));
            if (it == named.end()) return false;
            for (const std::string& n : it->second) {
                if (ArrayControl::CompareURL(n, url) == 0) return true;
            }
            return false;
        };
        int lost = 0;
        for (const auto& entries : cases) {
            for (const Entry& e : entries) {
                if (titles.count(e.title) && comments.count(e.comment)) continue;
                if (logged(ArrayControl::StoredURL(e.url))) continue;
                if (++lost <= 5) ADD_FAILURE() << e.title << " of " << ::testing::PrintToString(e.url) << " is gone unlogged";
            }
        }
        EXPECT_EQ(lost, 0);
    }

    // The database holds no two records that are one URL, and no URL that a
    // save and a load would give back otherwise.
    void ExpectOneRecordPerURL(URLDB& db) {
        URLDB::Guard guard;
        for (int i = 0; i < db.GetCount(); ++i) {
            const std::string& url = db.GetAt(i)->GetURL();
            EXPECT_EQ(url, ArrayControl::StoredURL(url));
            if (i > 0) {
                for (int j = i - 1; j >= 0 && j >= i - 8; --j) {
                    EXPECT_NE(ArrayControl::CompareURL(db.GetAt(j)->GetURL(), url), 0)
                        << db.GetAt(j)->GetURL() << " / " << url;
                }
            }
            EXPECT_EQ(db.FindURL(url), db.GetAt(i));
        }
    }

    // Every door, each on every case.
    void RunDoors(const std::vector<std::vector<Entry>>& cases) {
        const struct {
            const char* name;
            std::function<void(URLDB&)> fill;
        } doors[] = {
            {"the load of one file",
             [&](URLDB& db) {
                 std::vector<Entry> all;
                 for (const auto& entries : cases) all.insert(all.end(), entries.begin(), entries.end());
                 Load(FileOf(all), db);
             }},
            {"the import of a database file into a loaded one",
             [&](URLDB& db) {
                 std::vector<Entry> running, imported;
                 for (const auto& entries : cases) {
                     const std::size_t half = entries.size() / 2;
                     running.insert(running.end(), entries.begin(), entries.begin() + half);
                     imported.insert(imported.end(), entries.begin() + half, entries.end());
                 }
                 Load(FileOf(running), db);
                 Load(FileOf(imported), db);
             }},
            {"the favorites import",
             [&](URLDB& db) {
                 for (const auto& entries : cases)
                     for (const Entry& e : entries) db.Add(RecordOf(e), FALSE);
             }},
            {"the registration",
             [&](URLDB& db) {
                 for (const auto& entries : cases)
                     for (const Entry& e : entries) db.Add(RecordOf(e), TRUE);
             }},
            {"the registration into a loaded database",
             [&](URLDB& db) {
                 std::vector<Entry> running;
                 for (const auto& entries : cases) {
                     running.insert(running.end(), entries.begin(), entries.begin() + entries.size() / 2);
                 }
                 Load(FileOf(running), db);
                 for (const auto& entries : cases)
                     for (std::size_t i = entries.size() / 2; i < entries.size(); ++i) db.Add(RecordOf(entries[i]), TRUE);
             }},
        };
        for (const auto& door : doors) {
            SCOPED_TRACE(door.name);
            plat::DeleteFile(GetLogFileName());
            URLDB db(0, 0, 10);
            door.fill(db);
            if (HasFatalFailure()) return;
            ExpectOneRecordPerURL(db);
            ExpectStable(db, cases);
        }
    }

    vtltest::StoreScope scope_{true};
    unsigned savedLevel_ = 3;
    FavoritesFile file_;
};

// Every order of up to four records spelled "http://a", "http://a/",
// "http://A" and "http://A/", each order alone in the file that a start-up
// loads.
TEST_F(URLIdentityTest, EveryOrderOfFourSpellingsAloneInTheFileLoaded) {
    std::vector<std::vector<std::string>> sequences;
    Sequences(Spellings(false), 2, 4, &sequences);
    ASSERT_EQ(sequences.size(), 336u);
    const auto cases = Cases(sequences);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(::testing::PrintToString(sequences[c]));
        plat::DeleteFile(GetLogFileName());
        URLDB db(0, 0, 10);
        Load(FileOf(cases[c]), db);
        ExpectOneRecordPerURL(db);
        ExpectStable(db, {cases[c]});
        if (HasFailure()) return;
    }
}

// The same spellings, also ending in a CR or a blank, in every order of up
// to three, all cases in one database among each other's records.
TEST_F(URLIdentityTest, EveryOrderWithCrAndBlankEndsInOneCrowdedDatabase) {
    std::vector<std::vector<std::string>> sequences;
    Sequences(Spellings(true), 1, 3, &sequences);
    Sequences(Spellings(false), 4, 4, &sequences);
    RunDoors(Cases(sequences));
}

// The merge of a registration: the database holds "http://Example.com/" and
// "http://example.com/", two URLs; "http://example.com" is one URL with
// both, so registering it leaves one record, logged with both spellings,
// and that record is what a save and a load give back.
TEST_F(URLIdentityTest, ASpellingThatIsOneURLWithTwoRecordsMergesThemLogged) {
    SetLogLevel(2);
    URLDB db(0, 0, 10);
    URLInfo* first = new URLInfo("http://Example.com/");
    first->SetTitle("first");
    first->SetComment("note A");
    URLInfo* second = new URLInfo("http://example.com/");
    second->SetTitle("second");
    second->SetComment("note B");
    db.Add(first, FALSE);
    db.Add(second, FALSE);
    ASSERT_EQ(db.GetCount(), 2);
    db.Add(new URLInfo("http://example.com"), TRUE);
    ASSERT_EQ(db.GetCount(), 1);
    {
        URLDB::Guard guard;
        EXPECT_EQ(db.GetAt(0)->GetURL(), "http://example.com");
        EXPECT_EQ(db.FindURL("http://Example.com/"), db.GetAt(0));
        EXPECT_EQ(db.FindURL("http://example.com/"), db.GetAt(0));
    }
    const std::string log = ReadFileBytes(GetLogFileName());
    const bool firstKept = Records(db)[0].title == "first";
    const std::string line = firstKept ? "まとめました。(http://Example.com/) (http://example.com/)"
                                       : "まとめました。(http://example.com/) (http://Example.com/)";
    EXPECT_NE(log.find("URLDB::Add 末尾の/だけが違うURLを一つにまとめました。"), std::string::npos) << log;
    EXPECT_NE(log.find(line), std::string::npos) << log;
    ExpectStable(db, {});
}

// A URL that differs from another only by a CR or blank at its end is that
// URL at every door: one record in memory, as after a save and a load.
TEST_F(URLIdentityTest, ATrailingCrOrBlankIsTheSameURL) {
    const std::vector<std::string> ends = {"\r", " ", "\t", " \r", "\n", std::string("\0", 1)};
    for (const std::string& end : ends) {
        SCOPED_TRACE(::testing::PrintToString(end));
        URLDB db(0, 0, 10);
        URLInfo* plain = new URLInfo("http://u/");
        plain->SetTitle("plain");
        db.Add(plain, FALSE);
        URLInfo* ended = new URLInfo("http://u/" + end);
        ended->SetTitle("ended");
        db.Add(ended, FALSE);
        db.Add(new URLInfo("http://v/" + end), TRUE);
        ASSERT_EQ(Records(db).size(), 2u);
        EXPECT_EQ(Records(db)[0].title, "plain");
        EXPECT_EQ(Records(db)[1].url, "http://v/");
        URLDB::Guard guard;
        EXPECT_EQ(db.FindURL("http://v/" + end), db.GetAt(1));
        ExpectStable(db, {});
    }
}

}  // namespace
