// norvak-monitord writing to a reader that stops reading (a stalled journal, a `| less` left
// open): the readings go on once a second the whole time, the lines beyond the queue are
// counted, and the count is logged once the reader reads again.
#include "logfixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The pipe is full before the start, so the first line already finds no room: where the old
// monitoring froze once a reading's line met a full pipe (after about 84 s of readings into
// 4 KiB), it would freeze here at the start. A queue of a few lines is full after a few
// readings; the stall lasts three times as many, so that most of its readings are dropped.
constexpr int QUEUE_LINES = 4;
constexpr int STALL_READS = 3 * QUEUE_LINES;

class LogStall : public LogDaemonTest {};

TEST_F(LogStall, ReadsGoOnAndTheDroppedLinesAreCountedOnceTheReaderIsBack) {
    CChildProcess daemon;
    ASSERT_TRUE(StartDaemon(
        daemon,
        {QStringLiteral("--log-readings"), QStringLiteral("--min-free"), QStringLiteral("0")},
        {.journal = CChildJournal::Stdout,
         .pipeBytes = SMALL_PIPE_BYTES,
         .prefill = true,
         .unread = true},
        {QStringLiteral("NORVAK_LOG_QUEUE_LINES=%1").arg(QUEUE_LINES)}));

    // Nobody reads standard output meanwhile; every read reaches the module all the same.
    for (int reads = 0; reads < STALL_READS; ++reads) {
        ASSERT_TRUE(m_sim.WaitForLine(QStringLiteral("rx ~0175"), LINE_WAIT_MS))
            << "no read for " << LINE_WAIT_MS << " ms after " << reads << " reads, "
            << daemon.Unread() << " bytes unread\n"
            << m_sim.Tail().toStdString();
    }
    EXPECT_GE(daemon.Unread(), SMALL_PIPE_BYTES) << "the pipe stayed full";

    // Read again: the count comes as one warning, once the lines before it are read.
    daemon.ReadOutput();
    const QRegularExpression droppedLine(
        QStringLiteral("^<4>([0-9]+) log lines dropped: the log reader was not reading$"));
    QString warning;
    QRegularExpressionMatch dropped;
    while (!dropped.hasMatch()) {
        ASSERT_TRUE(daemon.WaitForLine(QStringLiteral("<4>"), LINE_WAIT_MS, &warning))
            << daemon.Tail().toStdString();
        dropped = droppedLine.match(warning);
    }
    ASSERT_TRUE(m_sim.WaitForLine(QStringLiteral("rx ~0175"), LINE_WAIT_MS));
    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.WaitForExit(EXIT_WAIT_MS), 0) << daemon.Tail().toStdString();

    // Every reading is either a line, in order, or in the count.
    const QStringList lines = daemon.Lines();
    QString stopped;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("<5>run stopped: ")))
            stopped = line;
    }
    const QRegularExpressionMatch total =
        QRegularExpression(QStringLiteral("closed after ([0-9]+) readings$")).match(stopped);
    ASSERT_TRUE(total.hasMatch()) << daemon.Tail().toStdString();
    const int logged = static_cast<int>(lines.filter(QRegularExpression("^<6>reading: ")).size());
    EXPECT_EQ(logged + dropped.captured(1).toInt(), total.captured(1).toInt())
        << daemon.Tail().toStdString();
    EXPECT_EQ(lines.filter(droppedLine).size(), 1) << daemon.Tail().toStdString();
    const qsizetype at = lines.indexOf(warning);
    EXPECT_GT(at, QUEUE_LINES) << "the warning stands where the gap is";
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("<5>run started: ")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("<5>run stopped: ")));
}

} // namespace
