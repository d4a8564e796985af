// A StdNand on the simulated programmer, for the engine's socket, power-up, scan
// and marking tests: four NAND device models behind the FPGA model, the
// simulated host, and the engine built from copies of this device's records
// (so a test may change a flag before it builds the engine).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "Fpga.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "NandDevice.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "SimProgrammer.h"
#include "StdNand.h"
#include "TestScheme.h"
#include "VirtualClock.h"

namespace rig {

/// The engine with its inner state opened for tests.
class Nand : public StdNand {
public:
    using StdNand::StdNand;
    using StdNand::m_AleStyle;
    using StdNand::m_bb_mgr_p;
    using StdNand::m_BBMarkCompMask;
    using StdNand::m_BadBlkmarkOffset;
    using StdNand::m_BlkBadMax;
    using StdNand::m_bFill00InitialBB;
    using StdNand::m_bNoSafetyIDCheck;
    using StdNand::m_DisabledDuts;
    using StdNand::m_MainWords;
    using StdNand::m_MarkBadMode;
    using StdNand::m_MarkPageCnt;
    using StdNand::m_NumExtraIDs;
    using StdNand::m_pMarkPage;
    using StdNand::m_pPowerUpBadBlockInfo;
    using StdNand::m_PrimaryBadBlockInfo_p;
    using StdNand::m_SecondaryBadBlockInfo_p;
    using StdNand::m_VerifyPageStep;
    using StdNand::m_bCheckBBMarkInDataFile;
    using StdNand::m_ExtraID;
    using StdNand::m_PageBytes;
    using StdNand::m_DataWidth;
    using StdNand::m_SpareWords;
    using StdNand::m_PageWords;
    using StdNand::m_bImageMarkPass;
    using StdNand::default_BBmark_16bitsmallpage;
};

using Trace = std::vector<sim::FpgaTraceEntry>;

class Rig {
public:
    explicit Rig(sim::SimProgrammer::Options opt = {}) : prog(Prepared(opt)), fpga(prog.fpga()) {
        parms = SPA_34MS01G200_FBGA63::DevParms;
        params = SPA_34MS01G200_FBGA63::Params;
        // The device's strobe pins (A4 to A7) are those of the legacy control wiring.
        if (!StdNand::IsLegacyAdapter(parms.AdapterNum)) parms.AdapterNum = 205;
        prog.host().setValue("Bad block handling type", 0);
    }
    ~Rig() {
        nand.reset();
        SPA_34MS01G200_FBGA63::ResetRecords();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    sim::SimHost& host() { return prog.host(); }
    sim::NandDevice& d(int i) { return *prog.nand(static_cast<unsigned>(i)); }

    /// Build the engine from the (possibly changed) records and link the host.
    Nand& build(bool use8BitMarks = false) {
        nand = std::make_unique<Nand>(&parms, SPA_34MS01G200_FBGA63::DevPins, SPA_34MS01G200_FBGA63::DevSectors,
                                      &params, 0u, 0u, 0u, 0u, 0u, use8BitMarks);
        nand->ProgApiPtrSet(&prog.host());
        return *nand;
    }
    /// Build with a die table of the device's own.
    Nand& buildWithDies(NandDieInfo* dies) {
        nand = std::make_unique<Nand>(&parms, SPA_34MS01G200_FBGA63::DevPins, SPA_34MS01G200_FBGA63::DevSectors,
                                      &params, nullptr, dies, 0u, 0u, 0u, 0u, 0u, false);
        nand->ProgApiPtrSet(&prog.host());
        return *nand;
    }
    /// Build and initialise with the test scheme selected.
    Nand& initTestScheme() {
        host().setValue("Bad block handling type", TestScheme::kUniqueId);
        build();
        nand->Initialize();
        return *nand;
    }
    /// Build and initialise with the scheme the settings name (None by default).
    Nand& init() {
        build();
        nand->Initialize();
        return *nand;
    }
    /// The sockets' supply on and write protect off, without the engine's power up.
    void powerOn() {
        fpga.supply(true);
        fpga.hostPinLevel(WP, HIGH);
        sim::VirtualClock::advanceUs(1000);
    }
    void traceOn() {
        fpga.clearTrace();
        fpga.enableTrace(true);
    }
    /// The command bytes of the trace, in order.
    std::vector<std::uint8_t> commands() const {
        std::vector<std::uint8_t> out;
        for (const auto& e : fpga.trace())
            if (e.kind == sim::FpgaTraceEntry::Command) out.push_back(static_cast<std::uint8_t>(e.portValue));
        return out;
    }
    /// How often command `c` was latched.
    std::size_t commandCount(std::uint8_t c) const {
        auto cmds = commands();
        return static_cast<std::size_t>(std::count(cmds.begin(), cmds.end(), c));
    }
    /// Each address cycle of the trace: the byte each socket received.
    std::vector<std::array<std::uint16_t, 4>> addressCycles() const {
        std::vector<std::array<std::uint16_t, 4>> out;
        for (const auto& e : fpga.trace())
            if (e.kind == sim::FpgaTraceEntry::Address) out.push_back(e.values);
        return out;
    }
    /// Every host error code so far.
    std::vector<std::uint32_t> errors() { return prog.host().errorCodes(); }
    bool raised(std::uint32_t code, const std::string& fragment) {
        for (const auto& e : prog.host().errors())
            if (e.code == code && e.text && e.text->find(fragment) != std::string::npos) return true;
        return false;
    }

    sim::SimProgrammer prog;
    sim::Fpga& fpga;
    DEVPARMS parms{};
    StdNandParamsPins params{};
    std::unique_ptr<Nand> nand;

private:
    static sim::SimProgrammer::Options Prepared(sim::SimProgrammer::Options opt) {
        // Module-wide state back to its start, before anything touches it.
        LM_Phapi::TestReset();
        TestScheme::reset();
        sim::VirtualClock::reset();
        StdNand::bDisable_QL = false;
        return opt;
    }
};

}  // namespace rig
