// A file read line by line, or filled by appending bytes, through a view of
// it in memory instead of explicit reads and writes.
//
// Opened read-write, the file is mapped shared: appended bytes are in the
// file at once, without unmapping the view.
// Opened read-only, the view is a copy of the file in memory (see
// platform/mapping.h for why). One object is used by one thread at a time;
// DBFileControl adds its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mapping.h"
#include "platform/types.h"

class VTLMapFile {
public:
    VTLMapFile();
    virtual ~VTLMapFile();
    VTLMapFile(const VTLMapFile&) = delete;
    VTLMapFile& operator=(const VTLMapFile&) = delete;

    // mode: plat::File's mode bits; with modeReadWrite the view is writable.
    BOOL Open(const std::string& path, UINT mode);
    void CloseFile();
    // Maps the open file with size bytes (growing the file to that size when
    // it is shorter; 0 = the file's length, which fails for an empty file).
    // The name is accepted for the callers' sake but no mapping is named.
    BOOL Attach(const std::string& name, DWORD size);
    // Attach with the file's own path and current length.
    BOOL AttachFile();
    // Unmaps; TRUE when something was mapped.
    BOOL Detach();
    char* GetPointerOfMapView();
    void Close();

    DWORD GetMapSize() const { return m_dwMapSize; }
    DWORD GetDataLength() const { return m_dwDataLength; }
    DWORD GetFileLength() const;

    // Reads the open file without a view: up to n bytes at offset, -1 on an
    // error (nothing logged).
    long long ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const;
    // Lets the system take back the memory of the view's whole pages within
    // [from, to) of a writable file; the view and its bytes stay.
    void ReleaseResidentPages(DWORD from, DWORD to);

    // offset (DWORD)-1 gives the start of the view; an offset below the
    // mapped size gives view + offset; anything else gives nullptr.
    char* GetPointer(DWORD offset);
    // Copies n bytes to the end of the data when they fit below the last
    // byte of the mapping; the last byte is never filled.
    BOOL Append(const void* bytes, DWORD n);
    // Writes n bytes at offset of a file opened read-write, below its last
    // byte as Append does, through the file rather than the view (mapped or
    // not; a view sees them at once): fresh pages cost no fault each. The
    // data length is the caller's to set.
    BOOL WriteAt(DWORD offset, const void* bytes, DWORD n);
    // The next line ending in CR LF (or the rest of the file); FALSE at the
    // end. A NUL byte ends the line's text and the reading of the file.
    // With anyLineEnd, a lone LF or a lone CR ends a line too.
    BOOL ReadLine(std::string& out, BOOL anyLineEnd = FALSE);

protected:
    BOOL IsFileOpen() const { return m_file.IsOpen(); }
    // Unmaps, sets the file's length and maps it again with that size; the
    // data length is kept (up to the new size). FALSE, with the file
    // unmapped, when the length cannot be set or the file cannot be mapped.
    BOOL ResizeMapping(DWORD size);
    void SetDataLength(DWORD length) { m_dwDataLength = length; }

private:
    plat::MappableFile m_file;
    BOOL m_bWritable = FALSE;   // the chosen protection and view access
    BOOL m_bMapping = FALSE;    // a mapping exists (its view may be unmapped)
    plat::FileView m_view;
    DWORD m_dwMapSize = 0;
    DWORD m_dwDataLength = 0;
    DWORD m_dwReadPosition = 0;
};
