// URLs stored with a password holding a blank, "|", a quote, a backquote, a
// "\", ":", "@", brackets or Japanese (some of whose second bytes are "\"
// or "@"), of a plain user and of a domain user ("CORP\alice"), collected,
// saved to "urldb.db" and loaded again at log levels 2, 3 and 6: no log line
// holds any part of a password, and the database file keeps every URL as
// typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FavoritesFile.h"
#include "FavoritesSetup.h"
#include "Log.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "WebClient.h"
#include "platform/http.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

namespace {

using vtltest::LoopbackHttpServer;
using vtltest::ScriptedReply;

// Each password begins with a word no other text of the test holds, so that
// any of its bytes left in a line shows.
const char* const kPasswords[] = {
    "PWA blank", "PWB|bar", "PWC\"quote", "PWD`back", "PWE\x95\x5C" "表",  // 表: second byte "\"
    "PWFあいう", "PWG　全角",                                             // 　: second byte "@"
    "PWH)paren x", "PWI@at", "PWJ\\back\\", "PWK:colon\\@[x]",
};

// A Windows domain user ("DOMAIN\user") goes with each password too.
const char* const kUsers[] = {"user", "CORP\\alice"};

class LogPasswords : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        saved_ = g_nLogLevel.load();
        SetLogLevel(GetParam());
        setup_.SetAccessDenied(3);
        setup_.SetUseProxy(FALSE);
        plat::SetHttpPasswordDialogHandler(
            [](const plat::HttpCredentialsRequest&, std::string*, std::string*) { return false; });
        server_.On("/ok.html", ScriptedReply::Make(200, "Content-Type: text/html\r\n",
                                                   "<html><head><title>T</title></head><body>x</body></html>"));
        server_.On("/denied.html", ScriptedReply::Make(401, "WWW-Authenticate: Basic realm=\"r\"\r\n"));
        server_.On("/moved.html", ScriptedReply::Make(302, "Location: /ok.html\r\n"));
    }
    void TearDown() override {
        plat::SetHttpPasswordDialogHandler(nullptr);
        SetLogLevel(saved_);
    }

    // The URLs of the test: every password on a page that is collected, one
    // that refuses it, one that moves, one that is missing (404), one
    // without a path and one whose server is gone.
    std::vector<std::string> Urls() const {
        const std::string host = "127.0.0.1:" + std::to_string(server_.port());
        std::vector<std::string> urls;
        for (const char* user : kUsers) {
            for (const char* password : kPasswords) {
                const std::string base = std::string("http://") + user + ":" + password + "@";
                for (const char* path : {"/ok.html", "/denied.html", "/moved.html", "/missing.html", ""}) {
                    urls.push_back(base + host + path);
                }
                urls.push_back(base + "127.0.0.1:1/gone.html");
            }
        }
        return urls;
    }

    unsigned saved_ = 0;
    vtltest::WorkingFolder folder_;
    FavoritesSetup setup_;
    LoopbackHttpServer server_;
};

TEST_P(LogPasswords, NoLineHoldsAPasswordAndTheFileKeepsEachURLAsTyped) {
    URLDB db(0, 0, 30);
    const std::vector<std::string> urls = Urls();
    for (const std::string& url : urls) db.Add(new URLInfo(url), FALSE);
    db.AutoCollectRequest(&setup_);
    for (const std::string& url : urls) {
        WebClient client("Vantelo", 5, 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
        client.Get(&setup_, &db, url, 0, 0, TRUE, "", 0);
    }
    FavoritesFile file;
    std::string path = folder_.file("urldb.db");
    ASSERT_TRUE(file.Save(path, &db, &setup_));
    URLDB loaded(0, 0, 30);
    ASSERT_TRUE(file.Load(path, &loaded));

    const std::string saved = vtltest::ReadFileBytes(path);
    for (const std::string& url : urls) {
        EXPECT_NE(saved.find("\n0," + url + "\r\n"), std::string::npos) << url;
        URLDB::Guard guard;
        EXPECT_NE(loaded.FindURL(url), nullptr) << url;
    }
    const std::string log = vtltest::ReadFileBytes(GetLogFileName());
    // The lines that carry the URLs were written.
    EXPECT_NE(log.find("user:****@127.0.0.1"), std::string::npos) << log;
    EXPECT_NE(log.find("CORP\\alice:****@127.0.0.1"), std::string::npos) << log;
    for (const char* password : kPasswords) {
        const std::string word(password, 3);
        EXPECT_EQ(log.find(word), std::string::npos) << word << "\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LogPasswords, ::testing::Values(2u, 3u, 6u));

}  // namespace
