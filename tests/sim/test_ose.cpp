/*
 * Exercises the simulated OSE kernel with the test thread itself acting as a process. The fixture
 * attaches that thread as self before each test and shuts the simulation down afterwards, so
 * processes and queues do not carry over. Tests send signals to self or to an echo process, whose
 * answers show sender, signal number and scheduling state. Whoever receives a signal must free it
 * or send it on, because teardown expects no live signals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "VirtualClock.h"
#include "ose/OseSim.h"
#include "ose/ose.h"

namespace {

struct Sig {
    ose::SIGSELECT sigNo;
    std::uint32_t payload;
};

// Allocates the whole Sig, not just the signal number, so that the payload lies inside the buffer.
// The caller owns the result until ose::send takes it and nulls the pointer.
ose::SIGNAL* make(ose::SIGSELECT no, std::uint32_t payload) {
    ose::SIGNAL* s = ose::alloc(sizeof(Sig), no);
    reinterpret_cast<Sig*>(s)->payload = payload;
    return s;
}

class OseTest : public ::testing::Test {
protected:
    void SetUp() override { self = ose::sim::attachCurrentThread("test"); }
    void TearDown() override {
        ose::sim::shutdown();
        // Counted after shutdown, when no process thread is left that could still hold or allocate
        // a signal.
        EXPECT_EQ(ose::sim::liveSignals(), 0u);
    }
    ose::PROCESS self = 0;
};

TEST_F(OseTest, SelectiveReceiveKeepsOtherSignalsQueuedInOrder) {
    for (auto [no, p] : std::vector<std::pair<ose::SIGSELECT, std::uint32_t>>{{7, 1}, {4, 2}, {7, 3}, {3, 4}, {4, 5}}) {
        ose::SIGNAL* s = make(no, p);
        ose::send(&s, self);
        EXPECT_EQ(s, nullptr);
    }
    // A selection starts with its count: {1, 3} waits for one number, 3, and so skips the three
    // signals queued ahead of payload 4.
    static const ose::SIGSELECT only3[] = {1, 3};
    ose::SIGNAL* got = ose::receive(only3);
    EXPECT_EQ(reinterpret_cast<Sig*>(got)->payload, 4u);
    ose::free_buf(&got);
    EXPECT_EQ(ose::sim::queued(self), (std::vector<ose::SIGSELECT>{7, 4, 7, 4}));

    static const ose::SIGSELECT fourOrSeven[] = {2, 4, 7};
    std::vector<std::uint32_t> order;
    for (int i = 0; i < 4; ++i) {
        ose::SIGNAL* s = ose::receive(fourOrSeven);
        order.push_back(reinterpret_cast<Sig*>(s)->payload);
        ose::free_buf(&s);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 5}));
    EXPECT_EQ(ose::receive_w_tmo(0, ose::kAnySig), nullptr);
}

std::atomic<ose::PROCESS> g_echoTo{0};
void echoProcess() {
    for (;;) {
        ose::SIGNAL* s = ose::receive(ose::kAnySig);
        // The sender has to be read before free_buf, since it belongs to the received signal. The
        // same goes for the number: 5 comes back as 105.
        const ose::PROCESS from = ose::sender(&s);
        ose::SIGNAL* r = ose::alloc(sizeof(Sig), s->sigNo + 100);
        reinterpret_cast<Sig*>(r)->payload = from;
        ose::free_buf(&s);
        ose::send(&r, from);
    }
}

TEST_F(OseTest, SenderIsTheSendingProcessAndShutdownJoinsBlockedProcesses) {
    const ose::PROCESS echo = ose::create_process(ose::OS_PRI_PROC, "echo", echoProcess, 1024, 9);
    ose::start(echo);
    ose::SIGNAL* s = make(5, 0);
    ose::send(&s, echo);
    ose::SIGNAL* r = ose::receive_w_tmo(5000, ose::kAnySig);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sigNo, 105u);
    EXPECT_EQ(ose::sender(&r), echo);
    EXPECT_EQ(reinterpret_cast<Sig*>(r)->payload, self);
    EXPECT_EQ(ose::sigsize(&r), sizeof(Sig));
    ose::free_buf(&r);

    const auto rec = ose::sim::findProcess("echo");
    EXPECT_EQ(rec.pid, echo);
    EXPECT_EQ(rec.priority, 9u);
    EXPECT_EQ(rec.stackSize, 1024u);
    EXPECT_TRUE(ose::sim::waitUntilBlocked(echo));
    ose::sim::shutdown();  // returns only once the echo thread has been joined
    EXPECT_TRUE(ose::sim::processes().empty());
}

TEST_F(OseTest, ClockWrapsAt32BitsAndDelayRunsOnTheVirtualClock) {
    sim::VirtualClock::setNs((0xFFFFFFFFull - 500) * 1000);
    EXPECT_EQ(ose::clock_us(), 0xFFFFFFFFu - 500);
    ose::delay(1);  // 1000 us: past the wrap
    // The clock stood 500 us below 0xFFFFFFFF; 500 us reach that maximum, one more wraps to 0, and
    // the remaining 499 give 499.
    EXPECT_EQ(ose::clock_us(), 499u);
    sim::VirtualClock::reset();
}

std::atomic<int> g_bootSteps{0};
void startupThatParks() {
    const ose::PROCESS p = ose::create_process(ose::OS_PRI_PROC, "worker", echoProcess, 4000, 13);
    ose::start(p);
    g_bootSteps = 1;
    // The startup parks itself here, which is the wait that lets boot return with the step still
    // at 1.
    ose::stop(ose::current_process());
    g_bootSteps = 2;  // never reached before shutdown
}

TEST_F(OseTest, BootRunsTheStartupUntilItWaits) {
    ose::sim::boot("main", 20, 0x1000, startupThatParks);
    EXPECT_EQ(g_bootSteps.load(), 1);
    ose::PROCESS worker = 0;
    EXPECT_TRUE(ose::sim::hunt("worker", &worker));
    EXPECT_NE(worker, 0u);
    ose::sim::shutdown();
    EXPECT_EQ(g_bootSteps.load(), 1);
}

}  // namespace

namespace {

TEST_F(OseTest, AStoppedProcessTakesNothingUntilStartedAgain) {
    const ose::PROCESS echo = ose::create_process(ose::OS_PRI_PROC, "echo2", echoProcess, 512, 5);
    ose::start(echo);
    ASSERT_TRUE(ose::sim::waitUntilBlocked(echo));
    ose::stop(echo);
    ose::SIGNAL* s = make(6, 0);
    ose::send(&s, echo);
    // The stopped process must still count as blocked with a signal waiting; the signal stays
    // queued and unanswered until start.
    ASSERT_TRUE(ose::sim::waitUntilBlocked(echo));
    EXPECT_EQ(ose::sim::queued(echo), std::vector<ose::SIGSELECT>{6});
    EXPECT_EQ(ose::receive_w_tmo(20, ose::kAnySig), nullptr);
    ose::start(echo);
    ose::SIGNAL* r = ose::receive_w_tmo(5000, ose::kAnySig);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sigNo, 106u);
    ose::free_buf(&r);
}

}  // namespace
