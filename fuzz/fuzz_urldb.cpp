// "urldb.db" and "urldb_light.db" loading: any file loads without a fault,
// what a load gives is what the next save writes (save, load, save gives the
// same bytes, in both forms), and what a save writes loads whole.
#include "FavoritesFile.h"
#include "FuzzSupport.h"
#include "URLDB.h"

using namespace vtlfuzz;

namespace {

std::string SaveForm(FavoritesFile& file, URLDB& db, const char* name, bool light) {
    std::string path = Scratch() + name;
    const BOOL saved = light ? file.SaveLight(path, &db, nullptr) : file.Save(path, &db, nullptr);
    Check(saved, "the database cannot be saved");
    return ReadScratch(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input = WriteScratch("input.db", Bytes(data, size));
    FavoritesFile file;
    URLDB loaded(0, 0, 10);
    file.Load(input, &loaded);
    for (const bool light : {false, true}) {
        const std::string first = SaveForm(file, loaded, "first.db", light);
        URLDB again(0, 0, 10);
        FavoritesFile::LoadReport report;
        file.Load(Scratch() + "first.db", &again, &report);
        Check(!report.Incomplete(), "a saved file does not load whole");
        Check(FavoritesFile::LoadsWhole(Scratch() + "first.db"), "the check of a saved file says it is not whole");
        const std::string second = SaveForm(file, again, "second.db", light);
        CheckSame(first, second, light ? "save, load, save of the light form changes the bytes"
                                     : "save, load, save changes the bytes");
    }
    return 0;
}
