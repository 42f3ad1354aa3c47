// Shared pieces of the URL list tests: a working folder with the settings,
// file locations and database that the list window uses, records made to
// measure, and helpers that act on a modal dialog while it runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "FavoritesFile.h"
#include "FavoritesListView.h"
#include "FavoritesSetup.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_text.h"
#include "support/LaunchRecorder.h"
#include "support/TestSupport.h"

namespace vtltest {

struct RecordSpec {
    std::string url;
    std::string title;
    int status = 200;
    int referenceFlag = 1;
    int referenceCount = 0;
    int genre = 0;
    std::time_t registered = 0;
    std::string comment;
};

// The objects of the list window, set into the view's static pointers for
// the test's life. Pages hold 100 rows ("MAXITEMRANGE" 0) unless a test
// changes it.
class ListWorld {
public:
    ListWorld() {
        setup.SetMaxItemRange(0);
        FavoritesListView::m_pSetup = &setup;
        FavoritesListView::m_pFavoritesFile = &file;
        FavoritesListView::m_pURLDB = &db;
        FavoritesListView::m_bSortDescending = FALSE;
    }
    ~ListWorld() {
        FavoritesListView::m_pSetup = nullptr;
        FavoritesListView::m_pFavoritesFile = nullptr;
        FavoritesListView::m_pURLDB = nullptr;
    }
    URLInfo* Add(const RecordSpec& spec) {
        auto* record = new URLInfo(spec.url);
        record->SetTitle(spec.title);
        record->SetComment(spec.comment);
        record->SetStatus(spec.status);
        record->SetReferenceFlag(spec.referenceFlag);
        record->SetReferenceCount(spec.referenceCount);
        record->SetGenre(spec.genre);
        record->SetRegisteredTime(spec.registered);
        db.Add(record, FALSE);
        return db.FindURL(spec.url);
    }
    // n records "http://www.example.jp/NNNNN.html" in database order.
    void AddNumbered(int n) {
        for (int i = 0; i < n; ++i) {
            char url[64];
            std::snprintf(url, sizeof url, "http://www.example.jp/%05d.html", i);
            Add({url, "", 200});
        }
    }
    std::vector<std::string> Urls() {
        std::vector<std::string> urls;
        URLDB::Guard guard;
        for (int i = 0; i < db.GetCount(); ++i) urls.push_back(db.GetAt(i)->GetURL());
        return urls;
    }

    WorkingFolder work;
    FavoritesFile file;
    FavoritesSetup setup;
    URLDB db{0, 0, 30};
};

// A control of a dialog widget by its id.
template <class T>
T* ControlOf(QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        auto* control = dynamic_cast<plat::gui::ControlBase*>(w);
        if (control && control->ControlId() == id) {
            if (T* t = dynamic_cast<T*>(w)) return t;
        }
    }
    return nullptr;
}

// Acts on the first visible dialog whose title is caption as soon as it shows
// (polled from the running event loops).
inline void WhenDialog(const std::string& caption, std::function<void(QDialog*)> act) {
    auto* timer = new QTimer();
    timer->setInterval(2);
    const QString title = plat::gui::ToQ(caption);
    QObject::connect(timer, &QTimer::timeout, [timer, title, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible() || dialog->windowTitle() != title) continue;
            timer->stop();
            timer->deleteLater();
            act(dialog);
            return;
        }
    });
    timer->start();
}

}  // namespace vtltest
