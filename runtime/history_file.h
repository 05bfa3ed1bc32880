// The history file on the disk: appended a whole row at a time, a torn last row cut back
// before the first append, rotated at local midnight, rotated files past their days removed.
// Runs on the history writer's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CHistoryFile {
public:
    // The file at `path`; rotated files older than `keepDays` days are removed (0: none).
    CHistoryFile(std::string path, std::uint32_t keepDays);

    // Appends `row` (a whole line beginning with its time) with one write, after the header
    // when the file is new or empty; the file of an earlier local day is renamed to
    // `path.YYYY-MM-DD` first. Only our own regular file that begins with the header is
    // written. False with the reason in `error`; a row cut short by the disk is taken back.
    bool Append(std::string_view row, std::string& error);

private:
    // Before the first row: the torn end of a killed run cut back, the last row's day learnt.
    bool Prepare(std::string& error);
    // Renames the file of the day `m_fileDate` and removes what is past its days.
    bool Rotate(const std::string& newDate, std::string& error);
    void RemoveOldDays(const std::string& today);

    std::string m_path;
    std::uint32_t m_keepDays;
    bool m_bPrepared = false;
    std::string m_fileDate; // the local day of the file's rows; empty: none yet
    std::int64_t m_dayStartMs = 0;
    std::int64_t m_dayEndMs = 0;
};

// The file at `path` made acceptable to append to: empty when it is missing, empty, or our own
// regular file beginning with the header; else the reason. Touches nothing.
std::string HistoryCheckFile(const std::string& path);

// The platform's part. Opens our own regular file at `path` to read and append, made (mode
// 0644 less the umask) when missing; a link is never followed, a FIFO never waited on. -1
// with the reason in `error`.
int HistoryOpenAppend(const std::string& path, std::string& error);
// The size of the file open at `fd`; -1 when it cannot be known.
std::int64_t HistoryFileSize(int fd);
// Up to `size` bytes at `offset` of the file open at `fd` into `out`; false on an error.
bool HistoryReadAt(int fd, std::int64_t offset, std::size_t size, std::string& out);
// Appends `bytes` with one write; false with the reason when not all of it was written.
bool HistoryWriteOnce(int fd, std::string_view bytes, std::string& error);
// Cuts the file open at `fd` back to `size` bytes; false with the reason.
bool HistoryCut(int fd, std::int64_t size, std::string& error);
void HistoryClose(int fd);
