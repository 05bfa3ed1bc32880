// The history file read back (the trend window fills its past from it): plain functions over
// the text, and a read of the rows since a time that seeks instead of parsing the whole file.
#pragma once

#include "runtime/history.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a read found.
struct HistoryReadResult {
    std::vector<HistoryRow> rows; // in the file's order
    std::size_t skipped = 0;      // rows that could not be parsed, left out
    bool torn = false;            // the last row had no line end (a write cut short), left out
    std::string error;            // a file that exists but could not be read; empty otherwise
};

// Splits the row that begins at `pos` of `text` into `fields`, up to its line end (CRLF or
// LF) outside quotes, quotes undone; the offset after the line end, or npos when the text
// ends before it (a torn row).
std::size_t HistorySplitRow(std::string_view text, std::size_t pos,
                            std::vector<std::string>& fields);
// `fields` as a row; false when they are not one (their count, a number, the time).
bool HistoryRowFromFields(const std::vector<std::string>& fields, HistoryRow& row);
// The offset of the first line at or after `pos` that begins as a row does (its time and a
// comma) just after a line end, or at `pos` itself when `atRowStart`; npos when none.
std::size_t HistoryNextRowStart(std::string_view text, std::size_t pos, bool atRowStart = false);

// The rows of `text` (a history file's bytes, the header and a torn last row left out) whose
// time is at least `sinceMs`. `fromFileStart` false: `text` begins somewhere in a file, and the
// rows begin at its first line that begins as a row.
HistoryReadResult HistoryParseText(std::string_view text, std::int64_t sinceMs,
                                   bool fromFileStart = true);

// The rows of the file at `path` with a time of at least `sinceMs`, found by a search from the
// end (rows are in time order), so the last hour of a long file is read without the rest. A
// missing file has no rows.
HistoryReadResult HistoryReadFile(const std::string& path, std::int64_t sinceMs);

// The rows since `sinceMs` of the history kept at `path`: the rotated files of the local days
// from that of `sinceMs` up to the day before that of `nowMs` (path.YYYY-MM-DD), then `path`.
HistoryReadResult HistoryReadSince(const std::string& path, std::int64_t sinceMs,
                                   std::int64_t nowMs);
