// Files and folders.
//
// Inside the programs a path is a Shift_JIS string with "/" as separator and
// no drive. Each call here converts it to the UTF-8 name the file system holds
// and converts names read from the disk back; a path that cannot be converted
// exactly is refused (logged, last error EILSEQ), never mangled. Since "/" is
// never the second byte of a double-byte character, splitting at "/" is safe.
//
// Every descriptor is opened close-on-exec. Failures return false and set the
// thread's last error (platform/error.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace plat {

// Border conversions for file names.
bool ToNativePath(const std::string& path, std::string* native);
bool FromNativeName(const std::string& native, std::string* path);

// "folder/name": no separator added when folder is empty or already ends in "/".
std::string JoinPath(const std::string& folder, const std::string& name);
// The folder part with its trailing "/" ("" when there is none) and the rest.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool GetModificationTime(const std::string& path, std::time_t* mtime);
bool SetModificationTime(const std::string& path, std::time_t mtime);
bool GetFileSize(const std::string& path, std::int64_t* size);
// Never follows a symbolic link at path (fails on one, ELOOP), and changes
// only a file or a folder: a device or pipe at path is not opened (ENXIO).
bool SetFileMode(const std::string& path, mode_t mode);
// The permission bits (and type) of what path names, links followed.
bool GetFileMode(const std::string& path, mode_t* mode);

bool DeleteFile(const std::string& path);
bool RemoveDirectory(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool MakeDirectories(const std::string& path);
// Fails (EEXIST) when the target exists.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Atomically replaces the target when it exists.
bool RenameReplace(const std::string& from, const std::string& to);
// Gives the file at from a second name (a hard link, never following a link
// at from); fails (EEXIST) when the target exists, and where the file system
// has no hard links.
bool LinkFile(const std::string& from, const std::string& to);
// Forces the folder's entries (renames, new names) to the disk.
bool SyncFolder(const std::string& folder);
// Forces everything written on the file system that holds folder to the disk:
// one flush after many files written without a sync each.
bool SyncFileSystem(const std::string& folder);

// "*" matches any run of characters, "?" one character (a double-byte
// character counts as one); ASCII letters compare without case when asked. A
// trailing ".*" also matches names without a dot ("*.*" is every file).
bool WildcardMatch(const std::string& pattern, const std::string& name, bool noCase = true);

enum ListFlags : unsigned { kListFiles = 1, kListDirectories = 2, kListAll = 3 };
struct DirEntry {
    std::string name;  // Shift_JIS, without the folder
    bool isDirectory = false;
};
// Entries of folder matching pattern (without case), "." and ".." left out,
// sorted by name. Names Shift_JIS cannot hold are logged and skipped.
// Symbolic links are reported as what they point to, but never followed
// further by this call.
bool ListDirectory(const std::string& folder, const std::string& pattern, unsigned flags,
                   std::vector<DirEntry>* entries);

// One level of a folder, for readers that walk a tree of files.
struct FolderItem {
    enum Kind { kDirectory, kFile, kOther };
    std::string name;  // Shift_JIS, without the folder
    // A symbolic link is never a directory here, so that a walk cannot leave
    // its tree or run in a circle; a link to a regular file is a file.
    Kind kind = kOther;
    bool isLink = false;
};

// Every entry of the folder but "." and "..", hidden ones included, sorted
// by the bytes of their names (a stable order whatever the file system
// returns). Names Shift_JIS cannot hold are logged and left out. False (last
// error set) when the folder cannot be opened.
bool ListFolderItems(const std::string& folder, std::vector<FolderItem>* items);

// The absolute path with every symbolic link, "." and ".." resolved, without
// a trailing "/"; false when the path does not exist.
bool ResolvePath(const std::string& path, std::string* resolved);

// Opens the native path as open(2) does, but only a regular file (links
// followed unless oflags say otherwise): a pipe, a device or a folder at the
// name is refused (last error EISDIR for a folder, ENXIO for the others)
// without waiting for a peer, since a pipe nobody writes or reads would hold
// the open for good. The descriptor, or -1 with the last error set.
int OpenRegularFile(const std::string& native, int oflags, mode_t mode);

// Whole-file helpers.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Writes bytes to "path.tmp-<unique>" in the same folder, syncs it and renames
// it over path, so that a failure leaves the old file as it was. Without sync
// the rename still replaces the file whole for every reader, but a system
// crash may lose the new bytes (for files made again from other data).
bool ReplaceFileContents(const std::string& path, const std::string& bytes, mode_t mode = 0644, bool sync = true);

// Makes the next count writes of plat::File fail as a full disk would (ENOSPC),
// for the tests of the writers' failure paths; 0 ends it.
void FailNextFileWritesForTesting(int count);

// Text mode: every "\n" becomes CR LF, as the Windows runtime writes.
std::string ToCrLf(const std::string& text);

// A file in the manner of the framework's file classes, without exceptions.
class File {
public:
    enum : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,      // create, truncating an existing file unless modeNoTruncate
        modeNoTruncate = 0x2000,
        modeAppend = 0x4000,      // every write goes to the end
        typeText = 0x8000,        // "\n" <-> CR LF
        modeExclusive = 0x10000,  // with modeCreate: fail when the file exists (a link too)
        modeNoFollow = 0x20000,   // fail when the path's last part is a symbolic link
    };

    // Only a regular file opens (see OpenRegularFile).
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::string& path, unsigned flags, mode_t mode = 0644);
    bool IsOpen() const { return fp_ != nullptr; }
    const std::string& GetFilePath() const { return path_; }

    // Binary reads and writes (text mode is not applied).
    std::size_t Read(void* buffer, std::size_t count);
    bool Write(const void* data, std::size_t count);
    // Text-mode aware: in text mode "\n" is written as CR LF.
    bool WriteString(const std::string& text);
    // Reads one line without its line end (CR LF or LF in text mode, LF in
    // binary mode); false at the end of the file when nothing was read.
    bool ReadString(std::string* line);

    bool Seek(std::int64_t offset, int whence);
    std::int64_t GetPosition();
    std::int64_t GetLength();
    bool Flush();
    // Flushes and forces the data to the disk.
    bool Sync();
    // Flushes and asks the system to start writing what is written so far,
    // without waiting (a later Sync waits for less); false only when the
    // flush failed.
    bool StartWriteback();
    // Flushes and closes; false when any write or the close failed.
    bool Close();

private:
    std::FILE* fp_ = nullptr;
    std::string path_;
    bool text_ = false;
    bool failed_ = false;
};

}  // namespace plat
