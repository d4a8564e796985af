// Test rig for the NAND bus driver: the simulated FPGA and the controller board
// on a bus, four recording sockets and a small host.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AddressMap.h"
#include "Board.h"
#include "FlashProgAPI.h"
#include "LM_Phapi.h"
#include "Fpga.h"
#include "NANDAPI.h"
#include "SimBus.h"
#include "VirtualClock.h"

namespace nandapi_test {

// A socket that records what the FPGA drives and answers reads from a queue
// (or a fixed word once the queue is empty).
class RecordingPort : public sim::NandPort {
public:
    struct Cycle {
        bool cle, ale;
        std::uint16_t value;
        // Lets a test compare a recorded cycle, or the whole writes vector, with an expected one.
        bool operator==(const Cycle&) const = default;
    };
    std::vector<Cycle> writes;
    std::deque<std::uint16_t> answers;
    std::uint16_t idle = 0xFFFF;
    int reads = 0;
    bool selected = false, wp = false, on = false;
    void writeCycle(bool cle, bool ale, std::uint16_t v) override { writes.push_back({cle, ale, v}); }
    std::uint16_t readCycle() override {
        // Counted before the queue is looked at, so reads answered with the idle word are
        // included.
        ++reads;
        if (answers.empty()) return idle;
        const std::uint16_t v = answers.front();
        answers.pop_front();
        return v;
    }
    void chipEnable(bool s) override { selected = s; }
    void writeProtect(bool p) override { wp = p; }
    void power(bool p) override { on = p; }
    // The port is ready at once; a test that needs a busy device has to use a device model or
    // queue busy status words in answers.
    bool ready() override { return true; }
    std::vector<std::uint16_t> dataIn() const {
        std::vector<std::uint16_t> v;
        // Keeps the values written with CLE and ALE both low. After command 0x80, address 0x00 and
        // data 0x12 the result is just {0x12}.
        for (const Cycle& c : writes)
            if (!c.cle && !c.ale) v.push_back(c.value);
        return v;
    }
};

// A host with what the driver uses: the FPGA addresses, settings, the event
// log, errors (recorded; thrown when `throwErrors`), memory with leak checks.
class RigHost : public FlashProgAPI {
public:
    struct Error {
        u32 code;
        // Empty when the driver passed a null text, which keeps that case apart from an empty
        // string.
        std::optional<std::string> text;
    };
    std::vector<Error> errors;
    std::vector<std::string> eventLog;
    std::map<std::string, u32> settings;
    // Each entry is the method name followed by its arguments as decimal numbers, separated by
    // spaces, so tests can check both values and order.
    std::vector<std::string> calls;  // pin and timing calls, in order
    bool throwErrors = false;
    // One-shot: the next MemAlloc answers null and clears the flag, and later requests succeed
    // again.
    bool failNextAlloc = false;
    // Blocks handed out and not yet returned, with the size that was asked for. MemFree and the
    // destructor check against it.
    std::map<void*, u32> live;
    std::vector<u32> allocSizes;
    sim::Fpga* fpga = nullptr;

    // Runs after the fixture's TearDown has deleted the driver, so a block still listed here was
    // never given back. The leftovers are freed once the failure is recorded.
    ~RigHost() override {
        EXPECT_TRUE(live.empty()) << "host memory leaked";
        for (auto& [p, n] : live) std::free(p);
    }
    std::vector<u32> codes() const {
        std::vector<u32> c;
        for (const Error& e : errors) c.push_back(e.code);
        return c;
    }
    bool logged(const std::string& s) const {
        // The whole line has to match; a partial text does not count.
        for (const std::string& l : eventLog)
            if (l == s) return true;
        return false;
    }

    void Supply1Set(u16, int) override {}
    void Supply2Set(u16, int) override {}
    void Supply3Set(u16, int) override {}
    void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int, int) override {
        calls.push_back("PinLevelSet " + std::to_string(pin) + " " + std::to_string(level));
        // The level also reaches the simulated FPGA, so a driver pin call has its effect on the
        // sockets. Without an FPGA the call is just recorded.
        if (fpga != nullptr) fpga->hostPinLevel(pin, level);
    }
    int SysEventCheck() override { return 0; }
    void PinModeSet(PIN_NAME_E pin, u32 mode, u32 level) override {
        calls.push_back("PinModeSet " + std::to_string(pin) + " " + std::to_string(mode) + " " +
                        std::to_string(level));
    }
    void Delay1(u32) override {}
    void Delay2(u32) override {}
    hw::BusAddr AlgBaseAddrGet() override { return sim::addr::kAlgBase; }
    hw::BusAddr GangSktAddrGet() override { return sim::addr::kGangPort; }
    hw::BusAddr CompareDataAddrGet() override { return sim::addr::kCompareData; }
    hw::BusAddr CompareMaskAddrGet() override { return sim::addr::kCompareMask; }
    const char* JobInfoStrGet(u32) override { return nullptr; }
    bool HostFlagGet(u32) override { return false; }
    hw::BusAddr SingleSktAddrGet() override { return sim::addr::kSingleSktBase; }
    void NandCtrlPinsSet(u32 mode, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) override {
        calls.push_back("NandCtrlPinsSet " + std::to_string(mode) + " " + std::to_string(we) + " " +
                        std::to_string(oe) + " " + std::to_string(ale) + " " + std::to_string(cle));
        // Of the four pins the FPGA model is told ALE and CLE; mode, WE and OE end up in the call
        // record alone.
        if (fpga != nullptr) fpga->setCtrlPins(ale, cle);
    }
    bool SocketFailReport(AlgorithmTypes::DEV_OP_E, u8, u32, u16) override { return true; }
    bool SectorSelectGet(u32, u32) override { return true; }
    void SectorSelectSet(u32, u32, bool) override {}
    void TimingSet(u32 v) override { calls.push_back("TimingSet " + std::to_string(v)); }
    void* MemAlloc(u32 bytes) override {
        // Recorded before the failure switch is looked at, so a refused request appears in the
        // list too.
        allocSizes.push_back(bytes);
        if (failNextAlloc) {
            failNextAlloc = false;
            return nullptr;
        }
        // malloc(0) may return null, which the caller would take for a failed allocation, so an
        // empty request gets one byte. The size kept in live is still 0.
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        live[p] = bytes;
        return p;
    }
    void MemFree(void* p) override {
        auto it = live.find(p);
        // A pointer that is not in live was never handed out or is already freed. ASSERT_NE
        // returns from the method at this point, so free is not reached and the heap stays intact.
        ASSERT_NE(it, live.end()) << "foreign or double free";
        live.erase(it);
        std::free(p);
    }
    bool SFValueGet(const char* name, u32* value) override {
        auto it = settings.find(name);
        // For an unknown name *value is left as it was, so a default the caller stored there
        // survives.
        if (it == settings.end()) return false;
        *value = it->second;
        return true;
    }
    bool SFStringGet(const char*, char**) override { return false; }
    void EvtLogPost(const char* text) override { eventLog.emplace_back(text); }
    bool PinAvailQuery(PIN_NAME_E) override { return true; }
    void ErrorThrow(u32 code, u16, const char*, const char* text) override {
        errors.push_back({code, text ? std::optional<std::string>(text) : std::nullopt});
        // The error is recorded first, so tests can look at it even when the throw ends the driver
        // call. An active HostNoThrowScope suppresses the throw but not the record.
        if (throwErrors && !HostNoThrowScope::active()) throw HostErrorAbort(code, text ? text : "");
    }
    void SocketStateSet(u32, u32) override {}
    // Points into this object, so the address stays valid as long as the host and is the same on
    // each call.
    u32* CurOpPtrGet() override { return &m_curOp; }
    int SocketStateGet(u32) override { return 1; }
    u32 WorkSpaceGet(void**) override { return 0; }
    u32 ImageBufGet(u32, u8**, u32) override { return 0; }
    void ReadPhaseSet(u32) override {}
    hw::BusAddr FPGARegAddrGet(u32 index) override { return sim::addr::fpgaReg(index); }
    void ScanModeSet(u32) override {}
    void PowerStateSet(u32) override {}
    void SectorSelectCommit() override {}
    int JobTypeGet() override { return 1; }
    bool MassStorageCtrl(u32, u64*, u64*, u64*) override { return false; }

private:
    u32 m_curOp = 0;
};

// The FPGA on the bus with its sockets powered and the driver built on it.
class DriverRig : public ::testing::Test {
protected:
    void SetUp() override {
        // FPGA and board have to be on the bus, and the host registered, before init builds the
        // driver, because it finds the registers through the addresses the host gives.
        fpga.mapOnto(bus);
        board.attach(bus);
        bus.install();
        // A derived fixture may attach other ports over these afterwards, as long as they outlive
        // their use by the FPGA.
        for (unsigned i = 0; i < 4; ++i) fpga.attach(i, &ports[i]);
        fpga.supply(true);
        // Asks the board on each call instead of storing a state, so the FPGA sees the interrupt
        // setting of that moment. The lambda holds this and stays valid because both objects
        // belong to the fixture.
        fpga.interruptsOff = [this] { return !board.interruptsEnabled(); };
        host.fpga = &fpga;
        LM_Phapi::LMRegisterAPI(&host);
    }
    void TearDown() override {
        // A test that never calls init has no driver to delete. Deleting it here returns its
        // memory before the host's leak check runs.
        if (api != nullptr) NANDHardwareAPI::DeleteObj(api);
        api = nullptr;
        LM_Phapi::TestReset();
        board.detach(bus);
    }
    /// Build and initialise the driver on an FPGA of this version.
    NANDHardwareAPI& init(std::uint16_t version = 0x000C, std::uint8_t revision = 0, bool legacy = true) {
        // Set before the driver exists, so that creation and initialisation both run against the
        // chosen version.
        fpga.setVersion(version, revision);
        api = NANDHardwareAPI::CreateObj();
        EXPECT_NE(api, nullptr);
        api->Initialize(&host, legacy);
        return *api;
    }
    /// The device's own pins on its legacy adapter.
    void legacyPins() { api->InitPins(CE2, A6, A7, A5, A4); }

    // Declared first and therefore destroyed last, after the FPGA and board that were put on it.
    sim::SimBus bus;
    sim::Fpga fpga;
    sim::Board board{1, 3};
    RecordingPort ports[4];
    RigHost host;
    NANDHardwareAPI* api = nullptr;
};

}  // namespace nandapi_test
