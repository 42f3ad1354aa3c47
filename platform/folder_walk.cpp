/*
 * Lists one level of a folder and resolves paths, converting names between Shift_JIS and the
 * native form at each call. ListFolderItems stats each entry without following links, so a link is
 * classified by its target only as a regular file or kOther, then sorts the items by name bytes.
 * ResolvePath relies on realpath and converts its result back.
 */
#include "platform/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/error.h"
#include "platform/files.h"

namespace plat {

bool ListFolderItems(const std::string& folder, std::vector<FolderItem>* items) {
    items->clear();
    std::string native;
    // An empty folder lists the current directory.
    if (!ToNativePath(folder.empty() ? std::string(".") : folder, &native)) return false;
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // On success the DIR owns fd and closedir closes it, so fd is closed by hand only here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        SetLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    while (struct dirent* de = ::readdir(dir)) {
        const std::string raw = de->d_name;
        if (raw == "." || raw == "..") continue;
        struct stat st;
        // An entry removed between readdir and this stat is skipped silently.
        if (::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
        FolderItem item;
        if (!FromNativeName(raw, &item.name)) continue;
        if (S_ISLNK(st.st_mode)) {
            item.isLink = true;
            struct stat target;
            // A link to a folder, or a dangling link, stays kOther.
            if (::fstatat(fd, de->d_name, &target, 0) == 0 && S_ISREG(target.st_mode)) item.kind = FolderItem::kFile;
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = FolderItem::kDirectory;
        } else if (S_ISREG(st.st_mode)) {
            item.kind = FolderItem::kFile;
        }
        items->push_back(std::move(item));
    }
    ::closedir(dir);
    std::sort(items->begin(), items->end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    return true;
}

}  // namespace plat

namespace plat {

bool ResolvePath(const std::string& path, std::string* resolved) {
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    // With a null buffer realpath allocates the result, which must be released with free.
    char* real = ::realpath(native.c_str(), nullptr);
    if (!real) {
        SetLastErrorFromErrno();
        return false;
    }
    const std::string result = real;
    std::free(real);
    return FromNativeName(result, resolved);
}

}  // namespace plat
