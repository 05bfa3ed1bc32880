// The file writer's thread: the latest text only, a write that does not return, and the end.
// Its changes between failing and working are shown through the metrics writer's tests.
#include "runtime/filewriter.h"
#include "writegate.h"

#include "common/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WAIT_MS = 5000;

// Writes that pass `gate` and succeed.
CFileWriterThread::WriteFn Through(const std::shared_ptr<CWriteGate>& gate) {
    return [gate](const std::string& text, std::string& /*error*/) {
        gate->Pass(text);
        return true;
    };
}

TEST(FileWriterThread, ANewerTextReplacesOneNotBegun) {
    const auto gate = std::make_shared<CWriteGate>();
    CFileWriterThread writer(Through(gate));
    gate->Close();
    writer.Post("1");
    ASSERT_TRUE(gate->WaitForWaiting(WAIT_MS));
    writer.Post("2");
    writer.Post("3");
    gate->Open();
    ASSERT_TRUE(writer.Flush(WAIT_MS));
    EXPECT_EQ(gate->Passed(), (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(writer.TakeChanges().empty());
}

// A write that does not return is told once as failing; its end, when it comes, as working.
TEST(FileWriterThread, AStuckWriteIsToldOnceAsFailing) {
    const auto gate = std::make_shared<CWriteGate>();
    constexpr int STUCK_MS = 50;
    CFileWriterThread writer(Through(gate), STUCK_MS);
    gate->Close();
    writer.Post("1");
    ASSERT_TRUE(gate->WaitForWaiting(WAIT_MS));
    std::vector<CFileWriteChange> changes;
    ASSERT_TRUE(WaitUntil(
        [&] {
            changes = writer.TakeChanges();
            return !changes.empty();
        },
        WAIT_MS));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].failing);
    EXPECT_EQ(changes[0].error, "a write has not finished in 50 ms");
    writer.Post("2");
    EXPECT_TRUE(writer.TakeChanges().empty()) << "told once";

    gate->Open();
    ASSERT_TRUE(writer.Flush(WAIT_MS));
    changes = writer.TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].failing);
}

// The end writes what was handed over last; a write that does not return ends the wait at its
// bound, and the thread finishes it on its own later.
TEST(FileWriterThread, FinishWritesTheLastTextAndNeverHangs) {
    const auto gate = std::make_shared<CWriteGate>();
    {
        CFileWriterThread writer(Through(gate));
        writer.Post("last");
        EXPECT_TRUE(writer.Finish(WAIT_MS));
        EXPECT_EQ(gate->Passed(), std::vector<std::string>{"last"});
    }
    gate->Close();
    {
        CFileWriterThread writer(Through(gate));
        writer.Post("stuck");
        ASSERT_TRUE(gate->WaitForWaiting(WAIT_MS));
        // Before the gate's own bound lets the write through.
        constexpr int BOUND_MS = 100;
        EXPECT_FALSE(writer.Finish(BOUND_MS));
    }
    gate->Open();
    EXPECT_TRUE(gate->WaitForPassed(2, WAIT_MS)) << "the left thread ends its write";
}

} // namespace
