#include "VTLMapFile.h"

#include <cerrno>
#include <cstring>

#include "Log.h"
#include "platform/error.h"
#include "platform/files.h"

VTLMapFile::VTLMapFile() = default;

VTLMapFile::~VTLMapFile() { CloseFile(); }

BOOL VTLMapFile::Open(const std::string& path, UINT mode) {
    CloseFile();
    if (!m_file.Open(path, mode)) {
        const int error = plat::GetLastError();
        if (error == ENXIO || error == EISDIR) {
            WriteLog(2, "VTLMapFile::Open 通常のファイルではないので開きません。(%s)", path.c_str());
            return FALSE;
        }
        WriteLog(2, "VTLMapFile::Open ファイルが存在しません。");
        return FALSE;
    }
    m_bWritable = (mode & plat::File::modeReadWrite) ? TRUE : FALSE;
    return TRUE;
}

void VTLMapFile::CloseFile() {
    Detach();
    m_file.Close();
    m_bWritable = FALSE;
    m_dwMapSize = 0;
    m_dwDataLength = 0;
    m_dwReadPosition = 0;
}

BOOL VTLMapFile::Attach(const std::string& /*name*/, DWORD size) {
    if (m_bMapping) return TRUE;
    if (!m_file.IsOpen()) {
        WriteLog(1, "VTLMapFile::Attach ファイルが存在しません。");
        return FALSE;
    }
    const std::uint64_t length = m_file.GetLength();
    bool ok = true;
    if (size == 0) {
        // The file's own length; an empty file cannot be mapped.
        size = static_cast<DWORD>(length);
        if (size == 0) {
            plat::SetLastError(EINVAL);
            ok = false;
        }
    } else if (size > length) {
        // A writable mapping larger than the file grows the file; a read-only
        // one cannot.
        if (m_bWritable) {
            ok = m_file.SetLength(size);
        } else {
            plat::SetLastError(EINVAL);
            ok = false;
        }
    }
    if (!ok) {
        WriteSystemErrorLog("VTLMapFile::Attach *ERROR*: CreateFileMapping ");
        return FALSE;
    }
    m_dwMapSize = size;
    m_bMapping = TRUE;
    if (!GetPointerOfMapView()) {
        m_bMapping = FALSE;
        return FALSE;
    }
    return TRUE;
}

BOOL VTLMapFile::AttachFile() {
    // Mapped already: Attach would return at once, so the length is not asked for.
    if (m_bMapping) return TRUE;
    return Attach(m_file.GetFilePath(), GetFileLength());
}

long long VTLMapFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
    return m_file.ReadAt(offset, buffer, n);
}

void VTLMapFile::ReleaseResidentPages(DWORD from, DWORD to) {
    plat::MappableFile::ReleaseResidentPages(m_view, from, to);
}

BOOL VTLMapFile::Detach() {
    if (!m_bMapping) return FALSE;
    Close();
    m_bMapping = FALSE;
    return TRUE;
}

char* VTLMapFile::GetPointerOfMapView() {
    if (!m_bMapping) return nullptr;
    if (!m_view.data) {
        if (!m_file.MapView(m_dwMapSize, &m_view)) {
            WriteSystemErrorLog("VTLMapFile::GetPointerOfMapView *ERROR*: MapViewOfFile ");
            return nullptr;
        }
        // A read-only copy of a file that was cut meanwhile is shorter.
        m_dwMapSize = static_cast<DWORD>(m_view.size);
    }
    return m_view.data;
}

void VTLMapFile::Close() {
    if (!m_view.data) return;
    if (!plat::MappableFile::UnmapView(&m_view)) {
        WriteSystemErrorLog("VTLMapFile::Close *ERROR*: UnmapViewOfFile ");
    }
}

DWORD VTLMapFile::GetFileLength() const { return static_cast<DWORD>(m_file.GetLength()); }

char* VTLMapFile::GetPointer(DWORD offset) {
    if (!AttachFile()) return nullptr;
    char* view = GetPointerOfMapView();
    if (!view) return nullptr;
    if (offset == static_cast<DWORD>(-1)) return view;
    if (offset < m_dwMapSize) return view + offset;
    return nullptr;
}

BOOL VTLMapFile::Append(const void* bytes, DWORD n) {
    if (!AttachFile()) return FALSE;
    char* view = GetPointerOfMapView();
    // A read-only view is a copy: writing into it would reach nothing.
    if (!view || !m_bWritable) return FALSE;
    if (static_cast<std::uint64_t>(m_dwDataLength) + n >= m_dwMapSize) return FALSE;
    if (n > 0) std::memcpy(view + m_dwDataLength, bytes, n);
    m_dwDataLength += n;
    return TRUE;
}

BOOL VTLMapFile::WriteAt(DWORD offset, const void* bytes, DWORD n) {
    if (!m_bWritable || !m_file.IsOpen()) return FALSE;
    const std::uint64_t size = m_bMapping ? m_dwMapSize : m_file.GetLength();
    if (static_cast<std::uint64_t>(offset) + n >= size) return FALSE;
    return n == 0 || m_file.WriteAt(offset, bytes, n) ? TRUE : FALSE;
}

BOOL VTLMapFile::ReadLine(std::string& out, BOOL anyLineEnd) {
    if (!AttachFile()) return FALSE;
    const char* view = GetPointerOfMapView();
    if (!view) return FALSE;
    // Never beyond the view, whatever the file's length is now.
    DWORD length = GetFileLength();
    if (length > m_dwMapSize) length = m_dwMapSize;
    if (m_dwReadPosition >= length) return FALSE;
    const char* start = view + m_dwReadPosition;
    const DWORD remaining = length - m_dwReadPosition;
    DWORD lineLength = remaining;
    DWORD endLength = 0;  // the bytes of the line end
    for (DWORD i = 0; i < remaining; ++i) {
        if (start[i] == '\0') break;
        if (start[i] == '\r' && i + 1 < remaining && start[i + 1] == '\n') {
            lineLength = i;
            endLength = 2;
            break;
        }
        if (anyLineEnd && (start[i] == '\r' || start[i] == '\n')) {
            lineLength = i;
            endLength = 1;
            break;
        }
    }
    // The text ends at a NUL byte inside the line.
    out.assign(start, ::strnlen(start, lineLength));
    // Without a line end the line was the rest of the file.
    const std::uint64_t next = static_cast<std::uint64_t>(m_dwReadPosition) + lineLength + endLength;
    m_dwReadPosition = next > length ? length : static_cast<DWORD>(next);
    return TRUE;
}

BOOL VTLMapFile::ResizeMapping(DWORD size) {
    if (!m_file.IsOpen()) {
        plat::SetLastError(EBADF);
        return FALSE;
    }
    // A view of a writable file follows the file's new length without
    // being unmapped: the pages already there stay.
    if (m_bMapping && m_view.data && m_bWritable) {
        if (!m_file.SetLength(size)) {
            Detach();
            return FALSE;
        }
        if (plat::MappableFile::ResizeView(&m_view, size)) {
            m_dwMapSize = size;
            return TRUE;
        }
    }
    Detach();
    if (!m_file.SetLength(size)) return FALSE;
    return Attach(m_file.GetFilePath(), size);
}
