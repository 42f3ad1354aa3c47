// "urldb.db" and "urldb_light.db" loading: any file loads without a fault,
// what a load gives is what the next save writes (save, load, save gives the
// same bytes, in both forms), and what a save writes loads whole, also after
// a text-mode copy put a CR before each of its LFs. The line-end decision
// made on the start of a file stands when more of it is read. The check
// that the start tells its counts by (LoadsWhole) counts what the load
// takes, and every record a file holds is counted once: taken, or given up
// for a cause that the start names.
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

// A decision taken on part of the data is the one the whole data gives.
void CheckLineEndDecision(const std::string& bytes) {
    const FavoritesFile::LineEnds whole = FavoritesFile::DecideLineEnds(bytes, true);
    Check(whole != FavoritesFile::LineEnds::kUndecided, "the whole data gives no line-end decision");
    const std::size_t most = bytes.size() < 64 ? bytes.size() : 64;
    for (std::size_t n = 0; n <= most; ++n) {
        const FavoritesFile::LineEnds part = FavoritesFile::DecideLineEnds(std::string_view(bytes).substr(0, n), false);
        Check(part == FavoritesFile::LineEnds::kUndecided || part == whole, "more data changes the line-end decision");
    }
}

// The file as a text-mode copy leaves it: a CR before every LF.
std::string ConvertedOnceMore(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes = Bytes(data, size);
    CheckLineEndDecision(bytes);
    const std::string input = WriteScratch("input.db", bytes);
    FavoritesFile file;
    URLDB loaded(0, 0, 10);
    FavoritesFile::LoadReport read;
    file.Load(input, &loaded, &read);
    FavoritesFile::LoadReport checked;
    FavoritesFile::LoadsWhole(input, &checked);
    Check(read.held == read.records + read.withoutURL + read.repeated + (read.cutRecord ? 1 : 0),
          "a record of the file is neither taken nor given a cause");
    Check(!read.cutTaken || (read.unended && read.records > 0 && read.Incomplete()),
          "a record cut at the end of the data is taken from a file said to be whole");
    Check(checked.held == read.held && checked.records == read.records && checked.repeated == read.repeated &&
              checked.withoutURL == read.withoutURL && checked.cutTaken == read.cutTaken,
          "the check of a file counts other records than its load");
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
        URLDB converted(0, 0, 10);
        file.Load(WriteScratch("converted.db", ConvertedOnceMore(first)), &converted);
        CheckSame(first, SaveForm(file, converted, "third.db", light),
                  "a saved file copied once more in text mode loads as other records");
    }
    return 0;
}
