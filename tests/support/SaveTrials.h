// What the crash and disk-full trials save, shared by the test program and
// the program it kills (tests/probe/save_victim.cpp): the content of save
// number i of each kind of file, built the same way on both sides so that
// the test can tell a whole file of a known save from anything else.
#pragma once

#include <string>

#include "FavoritesSetup.h"
#include "URLDB.h"
#include "URLInfo.h"
#include "platform/ini.h"

namespace vtltest {

// The database of save i: a few hundred records with texts of a few hundred
// bytes (a file of some 250 KB), every field set, so that nothing depends on
// the clock.
inline void FillTrialDatabase(URLDB* db, int i, int records = 300) {
    for (int k = 0; k < records; ++k) {
        char url[64];
        std::snprintf(url, sizeof url, "http://site%04d.example/page", k);
        URLInfo* r = new URLInfo(url);
        const std::string tag = "save " + std::to_string(i) + " record " + std::to_string(k);
        r->SetTitle(tag);
        r->SetComment("comment of " + tag);
        r->SetHttpHeader("HTTP/1.1 200 OK");
        r->SetHttpBody(tag + std::string(600 + (i * 37 + k) % 200, 'x'), FALSE);
        r->SetReferenceCount(i + k);
        r->SetStatus(200);
        r->SetRegisteredTime(1000000000 + k);
        r->SetUpdateTime(1100000000 + i);
        r->SetNormalTime(1100000000 + i);
        r->SetReferenceTime(1100000000 + i);
        r->SetReferenceFlag(1);
        r->SetUser(k % 10 == 0 ? "user" : "");
        r->SetPassword(k % 10 == 0 ? "pw" + std::to_string(i) : "");
        db->Add(r, FALSE);
    }
}

// The settings value that save i changes (a length that varies too).
inline std::string TrialSettingsValue(int i) {
    return "http://home.example/" + std::to_string(i) + "/" + std::string(static_cast<std::size_t>(i % 50), 'p');
}

inline void SaveTrialSettings(const std::string& path, int i) {
    FavoritesSetup setup;
    setup.Load(path);
    setup.SetUrlRefWebPage(TrialSettingsValue(i));
    setup.Save();
}

// An INI file rewritten through the INI engine, as Quorrin keeps its own.
inline bool SaveTrialIni(const std::string& path, int i) {
    return plat::WriteIniValue(path, "WIZARD", "LAST", TrialSettingsValue(i));
}

}  // namespace vtltest
