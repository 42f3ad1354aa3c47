#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Log.h"
#include "WebClient.h"
#include "platform/files.h"
#include "support/TestSupport.h"

namespace {

// Records what the fetcher sends and posts, with the status text each time.
class RecordingWindow : public WebNotifyWindow {
public:
    explicit RecordingWindow(WebClient** client) : client_(client) {}
    std::vector<std::string> sent;
    int posted = 0;
    UINT lastMessage = 0;

    void SendNotifyMessage(UINT message, WPARAM, LPARAM) override {
        lastMessage = message;
        sent.push_back((*client_)->GetStatusText());
    }
    void PostNotifyMessage(UINT message, WPARAM, LPARAM) override {
        lastMessage = message;
        ++posted;
    }

private:
    WebClient** client_;
};

int CountInLog(const std::string& text) {
    std::string log;
    if (!plat::ReadWholeFile(GetLogFileName(), &log)) return 0;
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST(WebClientTexts, StatusTexts) {
    struct Case {
        DWORD status;
        const char* text;
    };
    const Case cases[] = {
        {10, "[www.example.jp] を検索します。"},
        {11, "[www.example.jp] の検索に成功しました。 "},
        {20, "[www.example.jp] へ接続します。 "},
        {21, "[www.example.jp]への接続に成功しました。 "},
        {30, "サーバーに情報要求を送信します。"},
        {31, "その他"},
        {40, "サーバーに送信した要求に対する応答待ちです。"},
        {41, "サーバーに送信した要求に対する応答の受信に成功しました。"},
        {42, "その他"},
        {50, "サーバーへの接続を閉じます。"},
        {51, "サーバーへの接続を正常に閉じました。"},
        {60, "Win32 API 関数の InternetConnect によって使用され、新規ハンドルを作成したことを示します。これによって、"
             "接続にかかる時間が長すぎる場合、アプリケーションは別のスレッドから Win32 関数の InternetCloseHandle "
             "を呼び出せます。"},
        {70, "このハンドルは正常に終了しました。 "},
        {100, "非同期操作を正常に完了しました。"},
        {0, "その他"},
    };
    for (const Case& c : cases) EXPECT_EQ(WebClient::StatusTextFor(c.status, "www.example.jp"), c.text) << c.status;
    // The information is text, never a format.
    EXPECT_EQ(WebClient::StatusTextFor(10, "%s%n"), "[%s%n] を検索します。");
}

TEST(WebClientTexts, ResultTexts) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0x8000, "コネクション開始"},
        {200, "HTMLは正常に取得できました。"},
        {304, "キャッシュされたデータを使用するように指示されました。"},
        {400, "指定された要求は存在しません。"},
        {401, "本URLは接続が許可されていません。"},
        {403, "アクセスが許可されていません。"},
        {404, "HTMLがありません。"},
        {408, "要求がタイムアウトしました。"},
        {500, "サーバ\x81\x7C\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81\x42"},
        {502, "HTTP_STATUS_BAD_GATEWAY"},
        {0x8001, "指定された\x82\x74\x82\x71\x82\x6Bは解析出来ない文字が含まれています。"},
        {0x8002, "指定されたサービスはサポートされていません。http又はhttpsを指定してください。"},
        {0x8003, "Connectionを再確立しようとして失敗しました。"},
        {0x8004, "Connectionを確立できませんでした。"},
        {0x8005, "CHttpFileを取得できませでした。"},
        {0x8006, "HTTP_ERROR_GOT_STATUS_CODE"},
        {0x8007, "新たなロケーションの指定がありません。"},
        {302, "想定しないエラーです。(302)"},
        {7, "想定しないエラーです。(007)"},
        {0, "想定しないエラーです。(000)"},
        {0x8008, "想定しないエラーです。(32776)"},
    };
    for (const Case& c : cases) EXPECT_EQ(WebClient::ResultTextFor(c.code), c.text) << c.code;

    WebClient client("Vantelo", 60, 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    client.SetResultCode(404);
    EXPECT_EQ(client.GetResultText(), "HTMLがありません。");
}

TEST(WebClientStatus, SetStatusTextSendsAndNotificationsPost) {
    vtltest::WorkingFolder folder;
    WebClient* self = nullptr;
    RecordingWindow window(&self);
    WebClient client("Vantelo", 60, 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    self = &client;

    client.SetStatusText("before");  // no window yet: nothing delivered
    EXPECT_TRUE(window.sent.empty());
    client.SetNotifyWindow(&window, 0x2401);
    client.SetStatusText("HTMLの収集を開始します。");
    ASSERT_EQ(window.sent.size(), 1u);
    EXPECT_EQ(window.sent[0], "HTMLの収集を開始します。");
    EXPECT_EQ(window.lastMessage, 0x2401u);

    client.OnStatusCallback(1, 21, "127.0.0.1");
    EXPECT_EQ(window.posted, 1);
    EXPECT_EQ(client.GetStatusText(), "[127.0.0.1]への接続に成功しました。 ");
}

TEST(WebClientStatus, TheHundredAndFirstNotificationTripsTheGuard) {
    vtltest::WorkingFolder folder;
    SetLogLevel(3);
    const char* line = "WebClient::OnStatusCallback なぜかループするのでタイムアウトを設けた。";
    WebClient client("Vantelo", 60, 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
    for (int i = 0; i < 100; ++i) client.OnStatusCallback(1, 40, "");
    EXPECT_EQ(CountInLog(line), 0);
    client.OnStatusCallback(1, 41, "");
    EXPECT_EQ(CountInLog(line), 1);
    client.OnStatusCallback(1, 41, "");
    EXPECT_EQ(CountInLog(line), 2);
    EXPECT_EQ(client.GetStatusText(), "サーバーに送信した要求に対する応答の受信に成功しました。");
}

TEST(WebClientSession, TimeoutsFromTheSetting) {
    struct Case {
        int seconds;
        DWORD half;
        DWORD whole;
    };
    const Case cases[] = {{60, 30000, 60000}, {5, 2000, 5000}, {1, 0, 1000}};
    for (const Case& c : cases) {
        WebClient client("Vantelo", c.seconds, 1, plat::INTERNET_OPEN_TYPE_DIRECT, "", "");
        plat::HttpSession* s = client.GetSession();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetOption(plat::INTERNET_OPTION_CONNECT_TIMEOUT), c.half) << c.seconds;
        EXPECT_EQ(s->GetOption(plat::INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT), c.half);
        EXPECT_EQ(s->GetOption(plat::INTERNET_OPTION_CONTROL_SEND_TIMEOUT), c.half);
        EXPECT_EQ(s->GetOption(plat::INTERNET_OPTION_DATA_RECEIVE_TIMEOUT), c.whole);
        EXPECT_EQ(s->GetOption(plat::INTERNET_OPTION_DATA_SEND_TIMEOUT), c.whole);
    }
}

TEST(WebClientSession, ASessionThatCannotOpenIsNoException) {
    vtltest::WorkingFolder folder;
    WebClient* client = nullptr;
    EXPECT_NO_THROW(client = new WebClient("Vantelo", 60, 1, plat::INTERNET_OPEN_TYPE_PROXY, ":", ""));
    EXPECT_EQ(client->GetSession(), nullptr);
    delete client;
}

}  // namespace
