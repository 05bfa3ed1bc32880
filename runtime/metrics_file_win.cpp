// What is at the metrics file's path on Windows: the node itself, a reparse point (a symbolic
// link or a junction) not followed. Who owns a file is not looked at here.
#include "runtime/metrics_file.h"

#include <QString>
#include <QtGlobal>

#include <windows.h>

namespace {

std::wstring Wide(const std::string& path) {
    return QString::fromStdString(path).toStdWString();
}

std::string SystemMessage(DWORD code) {
    return qt_error_string(static_cast<int>(code)).trimmed().toStdString();
}

// Closes the handle when it goes.
class CHandle {
public:
    explicit CHandle(HANDLE handle) : m_handle(handle) {}
    ~CHandle() {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace

MetricsNode MetricsInspectPath(const std::string& path, std::string& reason) {
    // Attributes only, sharing everything: a reader of the file is not disturbed.
    const CHandle file(::CreateFileW(
        Wide(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return MetricsNode::Missing;
        reason = "cannot look at " + path + ": " + SystemMessage(err);
        return MetricsNode::Foreign;
    }
    // NUL, COM1 and the like open as character devices.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        reason = path + " is a device";
        return MetricsNode::Foreign;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info)) {
        reason = "cannot look at " + path + ": " + SystemMessage(::GetLastError());
        return MetricsNode::Foreign;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reason = path + " is a symbolic link or junction";
        return MetricsNode::Foreign;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = path + " is a directory";
        return MetricsNode::Foreign;
    }
    if (info.nNumberOfLinks > 1) {
        reason = path + " has " + std::to_string(info.nNumberOfLinks) + " hard links";
        return MetricsNode::Foreign;
    }
    return MetricsNode::Ours;
}

std::string MetricsDirectoryError(const std::string& dir) {
    const DWORD attributes = ::GetFileAttributesW(Wide(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "cannot use the directory " + dir + ": " + SystemMessage(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return dir + " is not a directory";
    return {};
}

// NTFS takes the space at the write, so a full disk has already failed it; the commit flushes.
std::string MetricsSyncData(int /*fd*/) {
    return {};
}
