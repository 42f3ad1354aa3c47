/*
 * Holds the shared wizard objects and the values the pages pass on. A one-shot flag lets
 * CreateWizardObjects build the four objects only once per process, until
 * ResetWizardObjectsForTesting rearms it. DeleteWizardObjects nulls each pointer after deleting
 * it, so it can run any number of times.
 */
#include "WizardObjects.h"

#include "FavoritesFile.h"
#include "FavoritesSelect.h"
#include "FavoritesSetup.h"
#include "URLDB.h"

FavoritesFile* g_pFile = nullptr;
FavoritesSetup* g_pSetup = nullptr;
URLDB* g_pURLDB = nullptr;
FavoritesSelect* g_pSelect = nullptr;

std::vector<BookmarkCollection*> g_BrowserEntryList;
std::string g_strIEFolder;
std::string g_strNN4Folder;
std::string g_strNN6Folder;
std::string g_strNN7Folder;
std::string g_strOpera6Folder;

namespace {
// Stays false after the first creation, even after DeleteWizardObjects, so a later
// CreateWizardObjects leaves every pointer null.
bool g_bCreateObjects = true;
}

void CreateWizardObjects() {
    if (!g_bCreateObjects) return;
    g_pFile = new FavoritesFile;
    g_pSetup = new FavoritesSetup;
    g_pURLDB = new URLDB(0, 0, 30);
    g_pSelect = new FavoritesSelect;
    g_bCreateObjects = false;
}

void DeleteWizardObjects() {
    delete g_pFile;
    g_pFile = nullptr;
    delete g_pSetup;
    g_pSetup = nullptr;
    delete g_pURLDB;
    g_pURLDB = nullptr;
    delete g_pSelect;
    g_pSelect = nullptr;
    // The collections went with the browser objects of the settings.
    g_BrowserEntryList.clear();
}

void ResetWizardObjectsForTesting() {
    DeleteWizardObjects();
    // The output folders are cleared too, so the next wizard starts with none written.
    g_bCreateObjects = true;
    g_strIEFolder.clear();
    g_strNN4Folder.clear();
    g_strNN6Folder.clear();
    g_strNN7Folder.clear();
    g_strOpera6Folder.clear();
}
