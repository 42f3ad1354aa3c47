// Memory-mapped files: a file opened for mapping, and views of it.
//
// A writable file is mapped shared, so that what is written into the view
// reaches the file. A read-only file is never mapped: its bytes are read into
// memory instead, because another program that truncates a mapped file would
// kill this process (SIGBUS) at the next read of the lost pages. No mapping
// has a name; two programs never share one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

struct FileView {
    char* data = nullptr;
    std::uint64_t size = 0;
    bool mapped = false;  // a mapping, not a copy in memory
};

class MappableFile {
public:
    MappableFile() = default;
    ~MappableFile();
    MappableFile(const MappableFile&) = delete;
    MappableFile& operator=(const MappableFile&) = delete;

    // flags are plat::File's mode bits (modeRead, modeWrite, modeReadWrite,
    // modeCreate, modeNoTruncate); text mode means nothing here.
    bool Open(const std::string& path, unsigned flags);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    bool IsWritable() const { return writable_; }
    const std::string& GetFilePath() const { return path_; }
    // The file's current length; 0 when closed or unknown.
    std::uint64_t GetLength() const;
    // Sets the length. Growing also reserves the disk blocks, so that a full
    // disk fails here rather than at a later write into a view (which would
    // be a SIGBUS). On failure the length is what it was.
    bool SetLength(std::uint64_t size);

    // A view of the first size bytes. Writable files: a shared mapping (the
    // file must be at least size bytes long). Read-only files: a copy in
    // memory, followed by one NUL byte; a file cut shorter meanwhile gives a
    // shorter copy (view->size tells).
    bool MapView(std::uint64_t size, FileView* view);
    // Reads up to n bytes at offset (short only at the end of the file);
    // the count read, or -1 with the last error.
    long long ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const;
    // Writes n bytes at offset of a writable file (never beyond its length:
    // the caller has sized it). A view of the file sees them at once (one
    // page cache), and unlike a copy into the view the system fills whole
    // new pages without a fault for each. false with the last error.
    bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t n);

    // Lets the system take back the memory of the whole pages of a shared
    // view within [from, to): the bytes stay in the file and the view keeps
    // its address, so a later read brings them back. Copies are left alone.
    static void ReleaseResidentPages(const FileView& view, std::uint64_t from, std::uint64_t to);
    // Changes the size of a shared view in place or by moving it (the pages
    // already mapped stay mapped); the file must be at least size bytes
    // long. New pages come by faults when they are touched. false (the view
    // unchanged) when the system refuses, or for a copy.
    static bool ResizeView(FileView* view, std::uint64_t size);
    // Releases the view (also after the file was closed) and empties it;
    // false (with the last error) when the system refused to unmap.
    static bool UnmapView(FileView* view);

private:
    int fd_ = -1;
    bool writable_ = false;
    std::string path_;
};

// Test seam: the next count calls of MappableFile::SetLength fail with error
// (ENOSPC: as on a full disk).
void FailNextFileResizesForTesting(int count, int error = ENOSPC);
// Test seam: the next count calls of MappableFile::WriteAt fail (EIO).
void FailNextMappedFileWritesForTesting(int count);

}  // namespace plat
