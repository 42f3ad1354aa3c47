// Every limited edit that the program fills from stored data: a value longer
// than the edit's limit, put there by the program, survives an apply of
// something else unchanged. A limit restricts what the user types or pastes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <functional>
#include <string>
#include <vector>

#include "DlgCollectPages.h"
#include "DlgListPages.h"
#include "DlgProxy.h"
#include "DlgRankingPages.h"
#include "DlgURLModify.h"
#include "SettingFixture.h"
#include "URLInfo.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_text.h"

namespace {

using plat::gui::Edit;
using plat::gui::ListCtrl;
using vtltest::SettingDialog;

// Types text at the end of an edit key by key, as the user would.
void TypeAtEnd(plat::gui::Dialog& dialog, int id, const std::string& sjis) {
    Edit* edit = dialog.Item<Edit>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->end(false);
    for (const QChar ch : plat::gui::ToQ(sjis)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
}

class EditLimits : public SettingDialog {
protected:
    // One record with long fields, opened in the record editor; the user
    // changes only one field (the title unless told) and applies. Returns
    // the record afterwards.
    URLInfo* EditOne(URLInfo* record, int typedInto = DlgURLModify::IDC_EDIT_TITLE) {
        db.Add(record, FALSE);
        DlgURLModify dialog;
        dialog.SetURLDB(nullptr, &setup, &db, 0);
        QTimer::singleShot(0, [&] {
            TypeAtEnd(dialog, typedInto, "!");
            dialog.Item<QAbstractButton>(DlgURLModify::IDC_BTN_APPLY)->click();
            if (!dialog.HasEnded()) dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
        URLDB::Guard guard;
        return db.GetCount() == 1 ? db.GetAt(0) : nullptr;
    }
    // A settings page as stored settings fill it; the user changes something
    // else on it and the settings are applied.
    // An entry list page (favourites, programs): the user picks the row the
    // settings filled, adds to its title and stores the entry.
    template <class Page>
    void StoreEntry(int index, int row) {
        Run([&](DlgSetting&) {
            Page* page = this->Page<Page>(index);
            page->template Item<ListCtrl>(Page::IDC_LIST)->SetItemSelected(row, true);
            Click(*page, Page::IDC_CHECK);
            TypeAtEnd(*page, Page::IDC_TITLE, "x");
            Click(*page, Page::IDC_STORE);
        });
    }
    template <class Page>
    BOOL ApplyPage(int index) {
        BOOL saved = FALSE;
        Run([&](DlgSetting&) {
            Page* page = this->Page<Page>(index);
            page->SetModified(TRUE);
            saved = page->Save();
        });
        return saved;
    }
};

std::string Long(const std::string& head, std::size_t bytes) {
    std::string text = head;
    while (text.size() < bytes) text += static_cast<char>('a' + text.size() % 26);
    return text;
}

TEST_F(EditLimits, AValueSetByTheProgramSurvivesAnApplyUnchanged) {
    const std::string url = Long("http://www.example.jp/", 625);  // limit 512
    // A record holds at most 64 bytes of title and comment: these fill it,
    // the last byte a blank that only the user's own edit would trim.
    const std::string title = Long("題名", 63) + " ";
    const std::string comment = Long("説明 ", 63) + " ";
    const std::string user = Long("user", 100);                   // limit 64
    const std::string password = Long("pw", 100);                 // limit 64
    const std::string address = Long("proxy.", 300);              // limit 256
    const std::string bypass = Long("*.local;", 600);             // limit 512
    const std::string page = Long("http://www.example.jp/", 300);  // limit 260
    const std::string program = Long("/opt/browser/", 300);        // limit 260
    const std::string genre = Long("趣味", 100);                    // limit 64
    struct Row {
        const char* name;
        std::function<std::string()> run;  // fills, applies, reads back
        std::string expected;
    };
    auto record = [&] {
        auto* r = new URLInfo(url);
        r->SetTitle("題名");
        r->SetComment(comment);
        r->SetReferenceCount(123456789);
        r->SetAuthFlag(1);
        r->SetUser(user);
        r->SetPassword(password);
        return r;
    };
    auto proxy = [&] {
        setup.SetUseProxy(TRUE);
        setup.SetProxyIP(address);
        setup.SetProxyPort("123456");
        setup.SetProxyBypass(bypass);
        setup.SetProxyCheckPassword(TRUE);
        setup.SetProxyUser(user);
        setup.SetProxyPassword(password);
        return ApplyPage<DlgProxy>(1);
    };
    const std::vector<Row> rows = {
        {"editor: URL", [&] { const URLInfo* r = EditOne(record()); return r ? r->GetURL() : "gone"; }, url},
        {"editor: use count",
         [&] { const URLInfo* r = EditOne(record()); return r ? std::to_string(r->GetReferenceCount()) : ""; },
         "123456789"},
        {"editor: comment (its trailing blank too)",
         [&] { const URLInfo* r = EditOne(record()); return r ? r->GetComment() : ""; }, comment},
        {"editor: user", [&] { const URLInfo* r = EditOne(record()); return r ? r->GetUser() : ""; }, user},
        {"editor: password",
         [&] { const URLInfo* r = EditOne(record()); return r ? r->GetPassword() : ""; }, password},
        {"editor: the title the user typed into",
         [&] { const URLInfo* r = EditOne(record()); return r ? r->GetTitle() : ""; }, "題名!"},
        {"editor: title, the comment changed",
         [&] {
             URLInfo* r = record();
             r->SetTitle(title);
             r->SetComment("c");
             r = EditOne(r, DlgURLModify::IDC_EDIT_COMMENT);
             return r ? r->GetTitle() + "|" + r->GetComment() : "";
         },
         title + "|c!"},
        {"proxy page: address", [&] { return proxy() ? setup.GetProxyIP() : "refused"; }, address},
        {"proxy page: port", [&] { return proxy() ? setup.GetProxyPort() : "refused"; }, "123456"},
        {"proxy page: bypass list", [&] { return proxy() ? setup.GetProxyBypass() : "refused"; }, bypass},
        {"proxy page: user", [&] { return proxy() ? setup.GetProxyUser() : "refused"; }, user},
        {"proxy page: password", [&] { return proxy() ? setup.GetProxyPassword() : "refused"; }, password},
        {"favourites page: URL",
         [&] {
             setup.SetFavorites(2, "t", page);
             StoreEntry<DlgSCUTList>(5, 2);
             return setup.GetFavoritesTitle(2) + "|" + setup.GetFavoritesURL(2);
         },
         "tx|" + page},
        {"programs page: program",
         [&] {
             setup.SetExecApp(7, "t", program);
             StoreEntry<DlgSendto>(9, 7);
             return setup.GetExecAppTitle(7).value_or("") + "|" + setup.GetExecApp(7).value_or("");
         },
         "tx|" + program},
        {"genre page: name",
         [&] {
             setup.SetGenre(3, genre, FALSE);
             Run([&](DlgSetting&) {
                 DlgGrpList* p = Page<DlgGrpList>(11);
                 p->Item<ListCtrl>(DlgGrpList::IDC_LIST)->SetItemSelected(3, true);
                 Click(*p, DlgGrpList::IDC_CHECK);
                 Click(*p, DlgGrpList::IDC_ON);
                 Click(*p, DlgGrpList::IDC_STORE);
                 p->Save();
             });
             std::string name;
             BOOL on = FALSE;
             setup.GetGenre(3, name, on);
             return name + (on ? "|on" : "|off");
         },
         genre + "|on"},
        {"ranking page: web page",
         [&] {
             setup.SetUrlRefWebPage(page);
             return ApplyPage<DlgReference>(7) ? setup.GetUrlRefWebPage() : "refused";
         },
         page},
        {"collection page: days",
         [&] {
             setup.SetConditionDays("123");
             return ApplyPage<DlgUrlCollect>(2) ? setup.GetConditionDays() : "refused";
         },
         "123"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            URLDB::Guard guard;
            while (db.GetCount() > 0) db.Delete(db.GetAt(0));
        }
        EXPECT_EQ(row.run(), row.expected);
    }
    EXPECT_TRUE(boxes.Entries().empty());
}

}  // namespace
