/*
 * Gives the program's Shift_JIS paths a POSIX file layer: each path is converted strictly to UTF-8
 * before its system call and each listed name back, a name that cannot convert being refused or
 * skipped. Failures leave errno codes in the thread's last error (error.h) for the caller to read.
 * OpenRegularFile guards the opens that File makes so that only regular files are opened; File
 * wraps the descriptor in a stdio stream and remembers a failed write until Close.
 * ReplaceFileContents and RenameNoReplace build atomic replacement and exclusive creation from a
 * temporary file, rename and link.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/diag.h"
#include "platform/error.h"

namespace plat {

// EILSEQ as the last error lets callers tell a name that cannot convert from a failed system call.
bool ToNativePath(const std::string& path, std::string* native) {
    if (SjisToUtf8Strict(path, native)) return true;
    SetLastError(EILSEQ);
    Diag(1, "plat::ToNativePath 変換できないパスです (%s)", path.c_str());
    return false;
}

bool FromNativeName(const std::string& native, std::string* path) {
    if (Utf8ToSjisStrict(native, path)) return true;
    SetLastError(EILSEQ);
    Diag(1, "plat::FromNativeName Shift_JISで表せない名前を無視します (%s)", native.c_str());
    return false;
}

// An empty folder gives the bare name, so "" stands for the current folder; a folder already
// ending in '/' gets no second one.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The trailing slash is kept: "a/b.txt" gives "a/", "b.txt" gives "", so JoinPath(DirName(p),
// BaseName(p)) rebuilds p.
std::string DirName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

bool StatPath(const std::string& path, struct stat* st) {
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    if (::stat(native.c_str(), st) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

// fn returns a system call's result: 0 on success, otherwise nonzero with errno set, which becomes
// the last error.
template <typename Fn>
bool WithNative(const std::string& path, Fn fn) {
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    if (fn(native.c_str()) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

}  // namespace

bool PathExists(const std::string& path) {
    struct stat st;
    return StatPath(path, &st);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return StatPath(path, &st) && S_ISREG(st.st_mode);
}

bool GetModificationTime(const std::string& path, std::time_t* mtime) {
    struct stat st;
    if (!StatPath(path, &st)) return false;
    *mtime = st.st_mtime;
    return true;
}

// UTIME_OMIT leaves the access time as it is; only the modification time is set, in whole seconds,
// following a symbolic link (flags 0).
bool SetModificationTime(const std::string& path, std::time_t mtime) {
    return WithNative(path, [mtime](const char* p) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = mtime;
        times[1].tv_nsec = 0;
        return ::utimensat(AT_FDCWD, p, times, 0);
    });
}

bool GetFileSize(const std::string& path, std::int64_t* size) {
    struct stat st;
    if (!StatPath(path, &st)) return false;
    *size = st.st_size;
    return true;
}

bool GetFileMode(const std::string& path, mode_t* mode) {
    struct stat st;
    if (!StatPath(path, &st)) return false;
    *mode = st.st_mode;
    return true;
}

bool SetFileMode(const std::string& path, mode_t mode) {
    // On the open file, never through a symbolic link: a link planted at a
    // file's name must not have its target's mode changed.
    return WithNative(path, [mode](const char* p) {
        // Only a file or a folder: a device at the name is not opened at all.
        struct stat st;
        // lstat, not stat: a link at the name gives ELOOP, the same error O_NOFOLLOW would give.
        if (::lstat(p, &st) != 0) return -1;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            errno = S_ISLNK(st.st_mode) ? ELOOP : ENXIO;
            return -1;
        }
        const int fd = ::open(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // A file its owner may not read: the same without reading it.
            if (errno == EACCES) return ::fchmodat(AT_FDCWD, p, mode, AT_SYMLINK_NOFOLLOW);
            return -1;
        }
        const int result = ::fchmod(fd, mode);
        // errno is saved before close, which may change it, so the last error names the fchmod
        // failure.
        const int error = errno;
        ::close(fd);
        errno = error;
        return result;
    });
}

bool DeleteFile(const std::string& path) {
    return WithNative(path, [](const char* p) { return ::unlink(p); });
}

bool RemoveDirectory(const std::string& path) {
    return WithNative(path, [](const char* p) { return ::rmdir(p); });
}

bool MakeDirectories(const std::string& path) {
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    // An empty path counts as made.
    if (native.empty()) return true;
    std::size_t pos = 0;
    for (;;) {
        // Searching from pos + 1 skips a leading '/': for "/a/b" the parts are "/a" and then
        // "/a/b" (substr up to npos), so the root itself is never made.
        pos = native.find('/', pos + 1);
        const std::string part = native.substr(0, pos);
        // EEXIST is let through for each part, even a file at that name; a later part then fails
        // with ENOTDIR, and the stat below catches a last part that is no folder.
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            SetLastErrorFromErrno();
            return false;
        }
        if (pos == std::string::npos) break;
    }
    struct stat st;
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ENOTDIR);
        return false;
    }
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    std::string a, b;
    if (!ToNativePath(from, &a) || !ToNativePath(to, &b)) return false;
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL comes from a file system that does not take the flag, ENOSYS from a kernel without
    // renameat2; any other error, EEXIST included, is reported as it is.
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without RENAME_NOREPLACE: a hard link fails when the
        // target exists, which gives the same guarantee.
        if (::link(a.c_str(), b.c_str()) == 0) {
            ::unlink(a.c_str());
            return true;
        }
    }
    // When the link fallback failed, errno is the link's, EEXIST for a target that exists.
    SetLastErrorFromErrno();
    return false;
}

bool RenameReplace(const std::string& from, const std::string& to) {
    std::string a, b;
    if (!ToNativePath(from, &a) || !ToNativePath(to, &b)) return false;
    // rename swaps in the new file in one step, so a reader of the target sees the old file or the
    // new one, never neither.
    if (::rename(a.c_str(), b.c_str()) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool LinkFile(const std::string& from, const std::string& to) {
    std::string a, b;
    if (!ToNativePath(from, &a) || !ToNativePath(to, &b)) return false;
    if (::linkat(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 0) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

namespace {

// A descriptor of the folder ("" is the current one); -1 with the last error set.
int OpenFolder(const std::string& folder) {
    std::string native;
    // O_DIRECTORY makes the open fail with ENOTDIR when the name is no folder.
    if (!ToNativePath(folder.empty() ? std::string(".") : folder, &native)) return -1;
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) SetLastErrorFromErrno();
    return fd;
}

// Runs sync (fsync or syncfs) on the open folder.
bool SyncThroughFolder(const std::string& folder, int (*sync)(int)) {
    const int fd = OpenFolder(folder);
    if (fd < 0) return false;
    // fsync on a folder writes out its entries, so a rename or creation in it survives a crash;
    // syncfs writes the whole file system that holds the folder.
    const bool ok = sync(fd) == 0;
    if (!ok) SetLastErrorFromErrno();
    ::close(fd);
    return ok;
}

}  // namespace

bool SyncFolder(const std::string& folder) { return SyncThroughFolder(folder, ::fsync); }

bool SyncFileSystem(const std::string& folder) { return SyncThroughFolder(folder, ::syncfs); }

namespace {

// Length of the character at text[i]: 2 for a double-byte character.
std::size_t CharLen(const std::string& text, std::size_t i) { return IsDoubleByteAt(text, i) ? 2 : 1; }

// One pass with the position of the last star saved: when the rest fails,
// that star takes one character more and the match goes on from there. An
// earlier star never needs to take more (whatever a later star could match,
// it still can), so the cost is at most the product of the two lengths, where
// backtracking into every star was exponential in their number.
bool MatchFrom(const std::string& pat, const std::string& name, bool noCase) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::string::npos;  // the pattern after the last star
    std::size_t starN = 0;                  // where that star's run ends now
    // The loop runs over the name; whatever pattern is left after it may only be stars.
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pat.size()) {
            // Lengths step whole characters, so '?' takes a double-byte character in one step and
            // a lead byte never matches a single-byte pattern character.
            const std::size_t nlen = CharLen(name, n);
            if (pat[p] == '?') {
                ++p;
                n += nlen;
                continue;
            }
            const std::size_t plen = CharLen(pat, p);
            bool same = plen == nlen;
            // Double-byte characters compare byte for byte even with noCase: only ASCII letters
            // fold.
            if (same && plen == 2) {
                same = pat[p] == name[n] && pat[p + 1] == name[n + 1];
            } else if (same) {
                same = noCase ? AsciiToUpper(pat[p]) == AsciiToUpper(name[n]) : pat[p] == name[n];
            }
            if (same) {
                p += plen;
                n += nlen;
                continue;
            }
        }
        // Example: "a*c" against "abdc": the star takes "b", then "bd", after which 'c' matches
        // the last character and pattern and name end together.
        if (starP == std::string::npos) return false;
        starN += CharLen(name, starN);
        n = starN;
        p = starP;
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // Example: "a*?" against "a" fails: after "a" the name is used up and '?' is left over.
    return p == pat.size();
}

}  // namespace

// noCase folds only ASCII letters, so full-width letters match only as written.
bool WildcardMatch(const std::string& pattern, const std::string& name, bool noCase) {
    if (MatchFrom(pattern, name, noCase)) return true;
    // As on Windows, a trailing ".*" also matches a name without a dot, so
    // "*.*" means every file.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
        return MatchFrom(pattern.substr(0, pattern.size() - 2), name, noCase);
    return false;
}

namespace {

// Calls fn(descriptor of the folder, raw name) for every entry but "." and "..".
template <typename Fn>
bool ForEachFolderEntry(const std::string& folder, Fn fn) {
    const int fd = OpenFolder(folder);
    if (fd < 0) return false;
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes it, so it is
    // closed by hand only on failure; fn gets the descriptor while it is still open.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        SetLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    while (struct dirent* de = ::readdir(dir)) {
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
        fn(fd, de->d_name);
    }
    ::closedir(dir);
    return true;
}

}  // namespace

bool ListDirectory(const std::string& folder, const std::string& pattern, unsigned flags,
                   std::vector<DirEntry>* entries) {
    entries->clear();
    const bool ok = ForEachFolderEntry(folder, [&](int fd, const char* raw) {
        struct stat st;
        // fstatat follows links (flags 0), so a link is listed as what it points to and a broken
        // one is left out.
        if (::fstatat(fd, raw, &st, 0) != 0) return;  // dangling link or vanished
        const bool isDir = S_ISDIR(st.st_mode);
        if (isDir && !(flags & kListDirectories)) return;
        if (!isDir && !(flags & kListFiles)) return;
        std::string name;
        if (!FromNativeName(raw, &name)) return;
        // The pattern is tried on the converted Shift_JIS name, without case; an empty pattern
        // takes every entry.
        if (!pattern.empty() && !WildcardMatch(pattern, name, true)) return;
        entries->push_back(DirEntry{name, isDir});
    });
    // The sort compares the bytes of the Shift_JIS names, so the order does not depend on the file
    // system's.
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    // ok is false only when the folder could not be opened or read as a directory; entries skipped
    // one by one do not fail the listing.
    return ok;
}

bool ListFolderItems(const std::string& folder, std::vector<FolderItem>* items) {
    items->clear();
    const bool ok = ForEachFolderEntry(folder, [&](int fd, const char* raw) {
        struct stat st;
        // Unlike ListDirectory, links are not followed here: they are kept and marked, and only a
        // link to a regular file gets kFile, so a link to a folder, like a device, pipe or socket,
        // keeps the item's default kind.
        if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // vanished
        FolderItem item;
        if (!FromNativeName(raw, &item.name)) return;
        if (S_ISLNK(st.st_mode)) {
            item.isLink = true;
            struct stat target;
            if (::fstatat(fd, raw, &target, 0) == 0 && S_ISREG(target.st_mode)) item.kind = FolderItem::kFile;
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = FolderItem::kDirectory;
        } else if (S_ISREG(st.st_mode)) {
            item.kind = FolderItem::kFile;
        }
        items->push_back(std::move(item));
    });
    std::sort(items->begin(), items->end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    return ok;
}

bool ResolvePath(const std::string& path, std::string* resolved) {
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    // With a null buffer realpath allocates the result, which is freed once copied; it follows
    // each link and fails when any part of the path is missing.
    char* real = ::realpath(native.c_str(), nullptr);
    if (!real) {
        SetLastErrorFromErrno();
        return false;
    }
    const std::string result = real;
    std::free(real);
    // The resolved name may not convert back to Shift_JIS, which fails with EILSEQ.
    return FromNativeName(result, resolved);
}

namespace {

// EISDIR for a folder, ENXIO for anything else that is no regular file.
int NotRegularError(mode_t type) { return S_ISDIR(type) ? EISDIR : ENXIO; }

}  // namespace

int OpenRegularFile(const std::string& native, int oflags, mode_t mode) {
    // Opening a device is an act of its own (a terminal becomes the
    // controlling terminal of a process that has none, a tape rewinds), so
    // what is at the name is looked at first and only a regular file, or
    // nothing yet, is opened. An exclusive creation never opens what exists.
    if ((oflags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) {
        struct stat st;
        const bool noFollow = (oflags & O_NOFOLLOW) != 0;
        // A name that does not exist is no refusal: O_CREAT may make it, or the open reports
        // ENOENT.
        if ((noFollow ? ::lstat(native.c_str(), &st) : ::stat(native.c_str(), &st)) == 0 &&
            !S_ISREG(st.st_mode) && !(noFollow && S_ISLNK(st.st_mode))) {
            SetLastError(NotRegularError(st.st_mode));
            return -1;
        }
    }
    // Something may take the name meanwhile: the open never waits and never
    // takes a terminal, and the descriptor is checked again below.
    int fd;
    // Retried on EINTR: a signal during the open is no failure.
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO and O_NOCTTY keeps a terminal from
        // becoming the controlling one, should something have taken the name since the check
        // above.
        fd = ::open(native.c_str(), oflags | O_NONBLOCK | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A pipe nobody reads, opened for writing without waiting.
        SetLastErrorFromErrno();
        return -1;
    }
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        // The fstat checks what was really opened, closing the window between the stat above and
        // the open.
        error = NotRegularError(st.st_mode);
    } else if ((oflags & O_NONBLOCK) == 0) {
        // Reads and writes of a regular file wait as they always did.
        const int flags = ::fcntl(fd, F_GETFL);
        // Either fcntl failing closes the descriptor like any other error.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        SetLastError(error);
        return -1;
    }
    return fd;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    File f;
    // Opened for reading without creation, so a missing file fails here with the open's error,
    // leaving bytes untouched.
    if (!f.Open(path, File::modeRead)) return false;
    std::string data;
    char buffer[65536];
    for (;;) {
        const std::size_t n = f.Read(buffer, sizeof buffer);
        if (n == 0) break;
        data.append(buffer, n);
    }
    *bytes = std::move(data);
    return true;
}

bool ReplaceFileContents(const std::string& path, const std::string& bytes, mode_t mode, bool sync) {
    static std::atomic<unsigned> counter{0};
    // The process id and a per-process counter keep two threads or two processes writing the same
    // path apart: "log.txt" gives "log.txt.tmp-1234-0", then "-1".
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    File f;
    // modeExclusive adds O_EXCL and O_NOFOLLOW, so a file or link already at the temporary name
    // makes this fail instead of being written through.
    if (!f.Open(tmp, File::modeWrite | File::modeCreate | File::modeExclusive, mode)) return false;
    // With sync the bytes reach the disk before the rename, so after a crash path holds the old or
    // the new contents in full; without it only stdio's buffer is emptied.
    const bool ok = f.Write(bytes.data(), bytes.size()) && (sync ? f.Sync() : f.Flush());
    const bool closed = f.Close();
    // Close runs even after a failed write so the descriptor is let go; its result also counts a
    // write failure remembered in failed_.
    if (!ok || !closed || !RenameReplace(tmp, path)) {
        // The error is saved before DeleteFile, whose own failure would overwrite the cause the
        // caller should see.
        const int err = GetLastError();
        DeleteFile(tmp);
        SetLastError(err);
        return false;
    }
    return true;
}

std::string ToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 8);
    for (const char c : text) {
        // Example: "a\nb\n" becomes "a\r\nb\r\n", two bytes longer.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- File

File::~File() {
    // An error in this last flush is dropped; Close is the call that reports one.
    if (fp_) std::fclose(fp_);
}

bool File::Open(const std::string& path, unsigned flags, mode_t mode) {
    // Reopening an open File closes it first and drops that result, a remembered write failure
    // included; failed_ starts clear for the new file.
    if (fp_) Close();
    failed_ = false;
    std::string native;
    if (!ToNativePath(path, &native)) return false;
    int oflags = O_CLOEXEC;
    const char* fmode = "rb";
    // modeReadWrite wins over modeWrite; with neither, the file is opened for reading.
    if (flags & modeReadWrite) {
        oflags |= O_RDWR;
        fmode = "r+b";
    } else if (flags & modeWrite) {
        oflags |= O_WRONLY;
        // fdopen with "wb" does not truncate; only O_TRUNC, set below, does.
        fmode = "wb";
    } else {
        oflags |= O_RDONLY;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        // An exclusive create never truncates, as the file is new, and never follows a link at the
        // name; modeNoTruncate keeps an existing file's contents.
        if (flags & modeExclusive) oflags |= O_EXCL | O_NOFOLLOW;
        else if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
    }
    if (flags & modeNoFollow) oflags |= O_NOFOLLOW;
    if (flags & modeAppend) {
        oflags |= O_APPEND;
        fmode = (flags & modeReadWrite) ? "a+b" : "ab";
    }
    const int fd = OpenRegularFile(native, oflags, mode);
    if (fd < 0) return false;
    // After fdopen the stream owns the descriptor and fclose closes it, so it is closed by hand
    // only when fdopen fails.
    fp_ = ::fdopen(fd, fmode);
    if (!fp_) {
        SetLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    path_ = path;
    // typeText turns '\n' into CR LF in WriteString and drops a trailing '\r' in ReadString; Read
    // and Write always pass bytes as they are.
    text_ = (flags & typeText) != 0;
    return true;
}

std::size_t File::Read(void* buffer, std::size_t count) {
    if (!fp_) return 0;
    const std::size_t n = std::fread(buffer, 1, count, fp_);
    // A short count at end of file is no error; only ferror sets the last error.
    if (n < count && std::ferror(fp_)) SetLastErrorFromErrno();
    return n;
}

namespace {
std::atomic<int> g_failWrites{0};
}  // namespace

void FailNextFileWritesForTesting(int count) { g_failWrites.store(count); }

bool File::Write(const void* data, std::size_t count) {
    if (!fp_) return false;
    if (count == 0) return true;
    // A test can make the next writes fail as a full disk would, through the same path as a real
    // failure.
    if (TakeInjectedFailure(g_failWrites)) {
        SetLastError(ENOSPC);
        // failed_ stays set until Close, so a caller that checks only Close still learns that a
        // write was lost.
        failed_ = true;
        return false;
    }
    if (std::fwrite(data, 1, count, fp_) != count) {
        SetLastErrorFromErrno();
        failed_ = true;
        return false;
    }
    return true;
}

bool File::WriteString(const std::string& text) {
    if (!text_) return Write(text.data(), text.size());
    const std::string converted = ToCrLf(text);
    return Write(converted.data(), converted.size());
}

bool File::ReadString(std::string* line) {
    line->clear();
    if (!fp_) return false;
    bool any = false;
    int c;
    while ((c = std::getc(fp_)) != EOF) {
        any = true;
        // The '\n' ends the line and is not kept; a last line without one is returned too, and
        // false comes only when nothing at all was read.
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    if (!any) return false;
    // Only one '\r' before the line end is dropped, and only in text mode.
    if (text_ && !line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

bool File::Seek(std::int64_t offset, int whence) {
    if (!fp_) return false;
    // fseeko takes off_t, so offsets past 2 GiB work where off_t is 64 bits.
    if (::fseeko(fp_, offset, whence) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

std::int64_t File::GetPosition() { return fp_ ? ::ftello(fp_) : -1; }

std::int64_t File::GetLength() {
    if (!fp_) return -1;
    // Flushed first so that bytes still in stdio's buffer count in the size fstat reports.
    std::fflush(fp_);
    struct stat st;
    if (::fstat(::fileno(fp_), &st) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return st.st_size;
}

bool File::Flush() {
    if (!fp_) return false;
    if (std::fflush(fp_) != 0) {
        SetLastErrorFromErrno();
        failed_ = true;
        return false;
    }
    return true;
}

bool File::StartWriteback() {
    // Flush first: sync_file_range can only start writing what is already in the kernel, and it
    // returns without waiting.
    if (!Flush()) return false;
    // Only a hint: a file system without it writes later, as before.
    (void)::sync_file_range(::fileno(fp_), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

bool File::Sync() {
    if (!Flush()) return false;
    // Flush puts stdio's buffer into the kernel and fsync puts the kernel's onto the disk; either
    // failing marks the file as failed.
    if (::fsync(::fileno(fp_)) != 0) {
        SetLastErrorFromErrno();
        failed_ = true;
        return false;
    }
    return true;
}

bool File::Close() {
    // A File never opened, or already closed, closes with true, as failed_ is cleared at each Open
    // and Close.
    if (!fp_) return !failed_;
    bool ok = std::fflush(fp_) == 0;
    if (!ok) SetLastErrorFromErrno();
    if (std::fclose(fp_) != 0) {
        // When both fail, the flush's error is kept as the first; fclose's is taken only when the
        // flush went well.
        if (ok) SetLastErrorFromErrno();
        ok = false;
    }
    fp_ = nullptr;
    // A write that failed earlier makes Close fail even when the flush and close succeed.
    const bool result = ok && !failed_;
    failed_ = false;
    return result;
}

}  // namespace plat
