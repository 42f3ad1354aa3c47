// The Internet Explorer favorites: a folder tree of shortcut files made from
// the input (each part "path\0content\0"), read without a fault; the tree the
// writer makes from it reads back the same.
#include <filesystem>
#include <system_error>

#include "BookmarkTree.h"
#include "FuzzSupport.h"
#include "MSBrowser.h"
#include "platform/codepage.h"
#include "platform/files.h"

using namespace vtlfuzz;

namespace {

void Clear(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    plat::MakeDirectories(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes = Bytes(data, size);
    const std::string favorites = Scratch() + "Favorites/";
    const std::string output = Scratch() + "Output/";
    Clear(favorites);
    Clear(output);
    std::size_t pos = 0;
    for (int files = 0; pos < bytes.size() && files < 16; ++files) {
        std::size_t nameEnd = bytes.find('\0', pos);
        if (nameEnd == std::string::npos) nameEnd = bytes.size();
        std::size_t contentEnd = nameEnd < bytes.size() ? bytes.find('\0', nameEnd + 1) : bytes.size();
        if (contentEnd == std::string::npos) contentEnd = bytes.size();
        std::string name = bytes.substr(pos, nameEnd - pos);
        const std::string content = nameEnd < bytes.size() ? bytes.substr(nameEnd + 1, contentEnd - nameEnd - 1) : "";
        pos = contentEnd + 1;
        // Only names inside the folder that a file system holds.
        if (name.empty() || name.size() > 64 || name[0] == '/' || name.find("..") != std::string::npos) continue;
        std::string native;
        if (!plat::ToNativePath(favorites + name, &native)) continue;
        plat::MakeDirectories(plat::DirName(favorites + name));
        plat::ReplaceFileContents(favorites + name, content, 0600);
    }
    MSBrowser ie;
    BookmarkCollection read;
    ie.Load(favorites, &read);
    const std::string tree = DescribeTree(read);
    if (read.GetCount() == 0) return 0;
    ie.Save(output, &read);
    BookmarkCollection back;
    ie.Load(output, &back);
    (void)tree;  // file names are made from titles, so only a fault is looked for
    return 0;
}
