#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "SimProgrammer.h"
#include "VirtualClock.h"
#include "lm_alg.h"
#include "ose/DebugText.h"

namespace {

// The host stays unlinked until a test calls link(), so behaviour before registration can be
// checked too. TearDown runs before members are destroyed, so the services are reset while prog
// still exists.
class PhapiTest : public ::testing::Test {
protected:
    void SetUp() override {
        LmAlgTestReset();
        sim::DebugText::clear();
    }
    void TearDown() override { LmAlgTestReset(); }
    void link() { LM_Phapi::LMRegisterAPI(&prog.host()); }
    std::vector<std::uint32_t> codes() { return prog.host().errorCodes(); }
    sim::SimProgrammer prog;
};

TEST_F(PhapiTest, ObjectBufferIsAlignedLifoWithItsLimits) {
    link();
    prog.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    // A 0-byte request still takes a block (of one alignment unit).
    void* a = LM_Phapi::AlignedBufGet(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % LM_Phapi::kBlockAlign, 0u);
    EXPECT_EQ(LM_Phapi::AlignedBufUsed(), LM_Phapi::kBlockAlign);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);

    // The whole buffer as one block, then one byte more.
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes);
    // A request for exactly kHeapBytes succeeds, so bookkeeping takes nothing from that figure.
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(1), nullptr);
    // errorCodes() holds all codes so far; a single 31 also proves that the calls before it raised
    // nothing.
    ASSERT_EQ(codes(), std::vector<std::uint32_t>{31});
    EXPECT_EQ(prog.host().errors()[0].text.value_or(""), "unable to alloc 1 bytes");
    LM_Phapi::AlignedBufFree(all);

    // 14 blocks at most; the 15th is refused.
    std::vector<void*> blocks;
    for (int i = 0; i < 14; ++i) {
        // 13 is no multiple of 8: blocks packed at their requested size would put the second one
        // at offset 13, and the alignment check below would fail.
        blocks.push_back(LM_Phapi::AlignedBufGet(13));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks.back()) % 8, 0u);
    }
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), nullptr);
    // The text tells the two refusals apart: here the block count ran out, not the bytes.
    EXPECT_EQ(prog.host().errors().back().text.value_or(""), "too many elements allocated");

    // Releasing out of order is refused and changes nothing.
    LM_Phapi::AlignedBufFree(blocks[3]);
    EXPECT_EQ(codes().back(), 32u);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 14u);
    // Walking backwards releases the newest block first, the one order the buffer accepts.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) LM_Phapi::AlignedBufFree(*it);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

TEST_F(PhapiTest, ExhaustedBufferThrowsThroughTheHostInThrowMode) {
    link();
    // Rounding up to the alignment unit uses the three bytes left over, so even a 1-byte request
    // finds no room.
    void* all = LM_Phapi::AlignedBufGet(LM_Phapi::kHeapBytes - 3);
    ASSERT_NE(all, nullptr);
    // No error mode is set here, so the host throws and the exception passes out through
    // AlignedBufGet. The block taken before stays valid and must still be freed.
    EXPECT_THROW(LM_Phapi::AlignedBufGet(1), HostErrorAbort);
    LM_Phapi::AlignedBufFree(all);
}

struct SplitCase {
    std::string text;
    std::vector<std::string> lines;
};

class Post2EvtLogTest : public PhapiTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Post2EvtLogTest, SplitsAtLineEndsAndEvery85Characters) {
    link();
    theLM_Phapi.Post2EvtLog(GetParam().text.c_str());
    EXPECT_EQ(prog.host().eventLog(), GetParam().lines);
}

// Both \r and \n end a line and empty lines are dropped, so in "a\r\nb" the \n closes an empty
// piece that is not posted. 200 characters without a line end become 85 + 85 + 30.
INSTANTIATE_TEST_SUITE_P(
    Texts, Post2EvtLogTest,
    ::testing::Values(SplitCase{"a\r\nb", {"a", "b"}},
                      SplitCase{std::string(200, 'x'), {std::string(85, 'x'), std::string(85, 'x'), std::string(30, 'x')}},
                      SplitCase{"\n\n\n", {}}, SplitCase{"a\rb\r\rc", {"a", "b", "c"}},
                      SplitCase{"one\ntwo\n", {"one", "two"}}, SplitCase{"", {}}));

TEST_F(PhapiTest, WithoutHostErrorsAndLinesGoToTheDebugText) {
    // Used before the host link: no call through a null host, no register access.
    ExcErrorMsg(32, 77, "x.cpp", "assert failed: y");
    // A null text drops the colon and what follows it; the position is still reported.
    ExcErrorMsg(39, 78, "x.cpp", nullptr);
    theLM_Phapi.Post2EvtLog("early line");
    // Without a host the mask is 0, which means no active socket; the same call gives 0xF after
    // link().
    EXPECT_EQ(ActiveDUTMaskGet(), 0);
    EXPECT_FALSE(LM_Phapi::IsInitialized());
    const auto lines = sim::DebugText::lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"Error at x.cpp line 77: assert failed: y", "Error at x.cpp line 78",
                                               "early line"}));
    // Once the host registers, the services initialise and use it.
    link();
    EXPECT_TRUE(LM_Phapi::IsInitialized());
    EXPECT_EQ(ActiveDUTMaskGet(), 0xF);
    // The same kind of error that was merely printed above now goes to the host and ends the call.
    EXPECT_THROW(ExcErrorMsg(32, 79, "x.cpp", "assert failed: z"), HostErrorAbort);
}

// orIndex picks the option register that holds the wait states for this board type. Type 0 stands
// for a board that is not recognised.
struct BoardCase {
    int type;
    std::uint32_t ws;
    int orIndex;
};

// Does not derive from PhapiTest because the board type and wait states must be passed when the
// programmer is constructed, so the test body builds its own.
class WaitStateTest : public ::testing::TestWithParam<BoardCase> {
protected:
    void SetUp() override { LmAlgTestReset(); }
    void TearDown() override { LmAlgTestReset(); }
};

TEST_P(WaitStateTest, DetectsTheBoardAndSetsItsFpgaOptionRegister) {
    const auto c = GetParam();
    sim::SimProgrammer::Options o;
    o.boardType = c.type;
    o.fpgaWaitStates = c.ws;
    sim::SimProgrammer prog(o);
    prog.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    LM_Phapi::LMRegisterAPI(&prog.host());
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), static_cast<std::uint32_t>(c.type));
    if (c.type == 0) {
        // An unknown board raises 37 once while it is being detected and once more when wait
        // states are set.
        EXPECT_EQ(prog.host().errorCodes(), std::vector<std::uint32_t>{37});
        theLM_Phapi.SetFPGAAccessWS(5);
        EXPECT_EQ(prog.host().errorCodes(), (std::vector<std::uint32_t>{37, 37}));
        return;
    }
    // The value found at the start is remembered, because -1 below goes back to it.
    EXPECT_EQ(theLM_Phapi.OrigWaitStatesGet(), c.ws);
    const std::uint32_t before = prog.board().orReg(c.orIndex);
    theLM_Phapi.SetFPGAAccessWS(9);
    EXPECT_EQ(prog.board().fpgaWaitStates(), 9);
    // Just bits 4 to 7 (0xF0) may change; the other bits of the option register must survive.
    EXPECT_EQ(prog.board().orReg(c.orIndex) & ~0xF0u, before & ~0xF0u);
    // 16 does not fit in four bits, so it is refused with 39 and the register keeps 9.
    theLM_Phapi.SetFPGAAccessWS(16);
    EXPECT_EQ(prog.host().errorCodes(), std::vector<std::uint32_t>{39});
    EXPECT_EQ(prog.board().fpgaWaitStates(), 9);
    // -1 restores the original setting: in the first case the value goes 3, 9, then 3 again.
    theLM_Phapi.SetFPGAAccessWS(-1);
    EXPECT_EQ(prog.board().fpgaWaitStates(), static_cast<int>(c.ws));
}

INSTANTIATE_TEST_SUITE_P(Boards, WaitStateTest,
                         ::testing::Values(BoardCase{1, 3, 3}, BoardCase{2, 6, 0}, BoardCase{0, 0, 0}));

TEST(PhapiBoard, PatchesTheMemoryControllerOnBoardType1) {
    LmAlgTestReset();
    sim::DebugText::clear();
    sim::SimProgrammer prog;
    // Bit 0x8000 is set by hand so that SetFPGAAccessWS has something to patch; it must clear the
    // bit and say so in the debug text.
    prog.board().setOr(3, prog.board().orReg(3) | 0x8000);
    LM_Phapi::LMRegisterAPI(&prog.host());
    theLM_Phapi.SetFPGAAccessWS(4);
    EXPECT_EQ(prog.board().orReg(3) & 0x8000u, 0u);
    EXPECT_TRUE(sim::DebugText::contains("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n"));
    LmAlgTestReset();
}

TEST_F(PhapiTest, SocketFailStatusPerSocket) {
    link();
    prog.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    // Mask 0x5 is binary 0101, so sockets 0 and 2 get the status and sockets 1 and 3 stay at NO_OP
    // with value 0.
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0x5, 0x12003);
    AlgorithmTypes::DEV_OP_E op{};
    std::uint64_t v = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        theLM_Phapi.SocketFailStatusGet(i, &op, &v);
        EXPECT_EQ(op, (i == 0 || i == 2) ? AlgorithmTypes::PROGRAM : AlgorithmTypes::NO_OP);
        EXPECT_EQ(v, (i == 0 || i == 2) ? 0x12003u : 0u);
    }
    theLM_Phapi.SocketFailStatusGet(-1, &op, &v);
    theLM_Phapi.SocketFailStatusGet(4, &op, &v);
    const auto e = prog.host().errors();
    ASSERT_EQ(e.size(), 2u);
    // Each end of the range has its own assertion: the first error belongs to index -1, the second
    // to index 4.
    EXPECT_EQ(e[0].text.value_or(""), "assert failed: nDUT>=0");
    EXPECT_EQ(e[1].text.value_or(""), "assert failed: nDUT<MAX_SOCKET_NUM");
    theLM_Phapi.SocketFailStatusClear();
    theLM_Phapi.SocketFailStatusGet(0, &op, &v);
    EXPECT_EQ(op, AlgorithmTypes::NO_OP);
}

TEST_F(PhapiTest, SocketMasksAndModes) {
    link();
    prog.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    hw::Reg16Ptr reg6(sim::addr::fpgaReg(6)), reg5(sim::addr::fpgaReg(5));
    *reg6 = 0x1000 | 0x0AB;
    EXPECT_EQ(ActiveDUTMaskGet(), 0x1);
    // DUTs and sockets are numbered in opposite directions: DUT mask bit 0 is socket mask bit 3.
    EXPECT_EQ(ActiveSocketMaskGet(), 0x8);
    theLM_Phapi.SetSingleSktMode(3);
    // The number counts from one, so 3 sets mask bit 2 (0x4000). The top four bits are replaced,
    // 0x200 is added and the low 0xAB is kept.
    EXPECT_EQ(static_cast<std::uint16_t>(*reg6), 0x4000 | 0x200 | 0x0AB);
    EXPECT_NE(static_cast<std::uint16_t>(*reg5) & 0x200, 0);
    std::uint16_t dut = 0, skt = 0;
    EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
    EXPECT_EQ(dut, 3);
    EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&skt));
    // The reversed numbering again, counted from one: DUT 3 is socket 5 - 3 = 2.
    EXPECT_EQ(skt, 2);
    theLM_Phapi.SetGangSktMode(0x1F);  // out of range: error 39, low four bits used
    EXPECT_EQ(prog.host().errorCodes(), std::vector<std::uint32_t>{39});
    EXPECT_EQ(static_cast<std::uint16_t>(*reg6), 0xF000 | 0x200 | 0x0AB);
    EXPECT_EQ(static_cast<std::uint16_t>(*reg5) & 0x200, 0);
}

TEST_F(PhapiTest, ClockMsIsMonotonicAcrossTheWrap) {
    sim::VirtualClock::setNs((0xFFFFFFFFull - 2000) * 1000);
    const std::uint32_t before = LM_Phapi::ClockMS();
    sim::VirtualClock::advanceUs(5000);
    const std::uint32_t after = LM_Phapi::ClockMS();
    // 4294965295 us, then 2999 us after the wrap: 4294965 ms, then 2 + 4294967 ms.
    EXPECT_EQ(before, 4294965u);
    EXPECT_EQ(after, 4294969u);
    sim::VirtualClock::reset();
}

}  // namespace

namespace {

TEST(PhapiText, FormattedTextHasNoFixedLimit) {
    LmAlgTestReset();
    sim::DebugText::clear();
    const std::string big(3000, 'q');
    // The five extra characters are "<", "|", "42" and ">".
    EXPECT_EQ(theLM_Phapi.xk_printf("<%s|%d>", big.c_str(), 42), 3000 + 5);
    EXPECT_EQ(sim::DebugText::text(), "<" + big + "|42>");

    // With "Debug Messages in Eventlog" the same text goes to the event log in lines.
    sim::SimProgrammer prog;
    // Set before registration, so the value is there whenever the services read it.
    prog.host().setValue("Debug Messages in Eventlog", 1);
    LM_Phapi::LMRegisterAPI(&prog.host());
    ASSERT_TRUE(theLM_Phapi.DebugToEvtLog());
    // 170 is exactly two lines of 85; the newline after them must not add an empty third line.
    theLM_Phapi.xk_printf("%s\n", std::string(170, 'r').c_str());
    EXPECT_EQ(prog.host().eventLog(), (std::vector<std::string>{std::string(85, 'r'), std::string(85, 'r')}));
    LmAlgTestReset();
}

TEST(PhapiText, InitCallbacksRunInOrderOnceTheHostRegisters) {
    LmAlgTestReset();
    sim::DebugText::clear();
    // Being static, the vector can be used by the lambdas without a capture; clear() covers a
    // repeated run in the same process.
    static std::vector<int> order;
    order.clear();
    LM_Phapi::InitCallbackSet([] { order.push_back(1); });
    LM_Phapi::InitCallbackSet(nullptr);
    LM_Phapi::InitCallbackSet([] { order.push_back(3); });
    // Seven more callbacks after the first three, the null one included, fill all ten places.
    for (int i = 3; i < 10; ++i) LM_Phapi::InitCallbackSet([] {});
    LM_Phapi::InitCallbackSet([] { order.push_back(99); });  // the eleventh
    EXPECT_TRUE(sim::DebugText::contains("LM_Phapi::InitCallbackSet: Max exceeded\n"));
    sim::SimProgrammer prog;
    LM_Phapi::LMRegisterAPI(&prog.host());
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    // The null entry keeps its place: it is announced as number 1 but nothing is called.
    EXPECT_TRUE(sim::DebugText::contains("LM_Phapi: InitializeCallBack_0\nLM_Phapi: InitializeCallBack_1\n"));
    EXPECT_TRUE(sim::DebugText::contains("LM_Phapi: InitializeCallBack_9\n"));
    LmAlgTestReset();
}

TEST(PhapiText, MallocInfoKeepsOrderAndDumps) {
    LmAlgTestReset();
    sim::DebugText::clear();
    int a = 0, b = 0, c = 0;
    LM_Phapi::AddMallocInfo(&a, 10, "a.cpp");
    // The name is a temporary that ends with this statement. Its entry is the middle one and is
    // removed again, so the dump must show a and c in their original order.
    LM_Phapi::AddMallocInfo(&b, 20, std::string(150, 'f').c_str());
    LM_Phapi::AddMallocInfo(&c, 30, "c.cpp");
    LM_Phapi::RemoveMallocInfo(&b);
    LM_Phapi::RemoveMallocInfo(&b);  // unknown: nothing
    LM_Phapi::DumpMallocInfo();
    const auto lines = sim::DebugText::lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "DumpMallocInfo:");
    EXPECT_NE(lines[1].find("a.cpp line 10"), std::string::npos);
    EXPECT_NE(lines[2].find("c.cpp line 30"), std::string::npos);
    LmAlgTestReset();
}

}  // namespace
