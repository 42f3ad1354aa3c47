// main() of every harness. Under afl-fuzz (built with the fuzzing runtime and
// started with its shared memory) it runs the fork server and feeds inputs
// from standard input in a persistent loop; otherwise each argument is an
// input file or a folder of them, and every input is run once (the corpus
// replay of the tests).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

#ifdef VTL_FUZZ_AFL
extern "C" int vtl_afl_start(void);
extern "C" int vtl_afl_loop(unsigned runs);
#endif

namespace {

const std::size_t kMaxInput = 1024 * 1024;

bool ReadFile(const std::string& path, std::string* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
    std::fclose(f);
    return true;
}

void Collect(const std::string& path, std::vector<std::string>* files) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) Collect(path + "/" + name, files);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VTL_FUZZ_AFL
    if (vtl_afl_start()) {
        // Each child of the fork server has its own scratch folder.
        vtlfuzz::Setup();
        std::string input;
        std::vector<char> buffer(kMaxInput);
        while (vtl_afl_loop(20000)) {
            ::lseek(0, 0, SEEK_SET);
            std::size_t used = 0;
            ssize_t n;
            while (used < buffer.size() && (n = ::read(0, buffer.data() + used, buffer.size() - used)) > 0)
                used += static_cast<std::size_t>(n);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(buffer.data()), used);
        }
        return 0;
    }
#endif
    vtlfuzz::Setup();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) Collect(argv[i], &files);
    for (const auto& file : files) {
        std::string bytes;
        if (!ReadFile(file, &bytes)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
        if (bytes.size() > kMaxInput) bytes.resize(kMaxInput);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
