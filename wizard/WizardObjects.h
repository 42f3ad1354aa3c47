// The objects every page of Quorrin's wizard shares: the file locations, the
// settings with the five browser objects (their defaults only: Quorrin loads
// no settings file), the URL database page 01 loads, and the extraction
// conditions. They exist exactly for the life of the wizard; the pages reach
// them through these pointers and own none of them.
//
// Also the values the pages hand on to each other: the browser collections
// listed on pages 02 and 07, and the five output folders page 06 wrote.
//
// Threads: Quorrin's one thread only.
#pragma once

#include <string>
#include <vector>

class BookmarkCollection;
class FavoritesFile;
class FavoritesSelect;
class FavoritesSetup;
class URLDB;

extern FavoritesFile* g_pFile;
extern FavoritesSetup* g_pSetup;
extern URLDB* g_pURLDB;
extern FavoritesSelect* g_pSelect;

// Makes the four objects, once per run.
void CreateWizardObjects();
// Deletes each object that exists and sets its pointer to null.
void DeleteWizardObjects();
// Lets CreateWizardObjects make the objects again (tests run many wizards in
// one process).
void ResetWizardObjectsForTesting();

// Not owned: the collections belong to the browser objects of g_pSetup.
extern std::vector<BookmarkCollection*> g_BrowserEntryList;
// The output subfolders of each browser format, set by page 06 when that
// format was written; empty before.
extern std::string g_strIEFolder;
extern std::string g_strNN4Folder;
extern std::string g_strNN6Folder;
extern std::string g_strNN7Folder;
extern std::string g_strOpera6Folder;
