// Host cost of the bus driver's transfers on the simulated programmer (what a
// page or a self test costs the tests, not the target's speed).
#include <benchmark/benchmark.h>

#include <vector>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "SimProgrammer.h"
#include "hw/Bus.h"

namespace {

// A simulated programmer whose host is registered with LM_Phapi for the lifetime of the object.
// The destructor body runs before prog is destroyed, so TestReset happens while the host still
// exists.
struct Rig {
    explicit Rig(std::uint16_t version = 0x000C, std::uint8_t revision = 0) : prog(options(version, revision)) {
        prog.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        LM_Phapi::LMRegisterAPI(&prog.host());
    }
    ~Rig() { LM_Phapi::TestReset(); }
    // Static because it runs in the initializer list, before prog exists.
    static sim::SimProgrammer::Options options(std::uint16_t version, std::uint8_t revision) {
        sim::SimProgrammer::Options o;
        o.fpga.version = version;
        o.fpga.revision = revision;
        return o;
    }
    sim::SimProgrammer prog;
};

// Holds one driver object from CreateObj and gives it back through DeleteObj. It keeps a reference
// to the Rig, which must therefore be declared first so that it is destroyed last.
struct Driver {
    explicit Driver(Rig& r) : rig(r), api(NANDHardwareAPI::CreateObj()) {
        api->Initialize(&rig.prog.host(), true);
        api->InitPins(CE2, A6, A7, A5, A4);
        rig.prog.host().Supply2Set(33, 1);
        api->PinSet(WP, HIGH);
        api->PinSet(CE2, LOW);
        mask = 0xFF00;
    }
    ~Driver() { NANDHardwareAPI::DeleteObj(api); }
    void latch(std::uint8_t c) {
        // CLE is high only around the write, which marks the byte as a command for the device.
        api->SetCLE(true);
        *api->m_GangSkt_p = c;
        api->SetCLE(false);
    }
    void address(std::uint32_t row) {
        // Two zero column bytes, then the row with its low byte first: row 0x1234 goes out as 0,
        // 0, 0x34, 0x12. Each value is repeated for the four sockets.
        for (std::uint32_t v : {0u, 0u, row & 0xFF, (row >> 8) & 0xFF}) {
            const std::uint16_t a[4] = {std::uint16_t(v), std::uint16_t(v), std::uint16_t(v), std::uint16_t(v)};
            api->AddrWriteSet(a);
        }
    }
    void waitReady() {
        latch(0x70);
        // 0xFFBF has only bit 6 clear, the ready bit of the NAND status byte, and 0x40 is the
        // value expected there. Polling ends when the comparison reads 0 or after 100000 tries.
        mask = 0xFFBF;
        *api->m_CompValue_p = 0x40;
        for (int n = 0; n < 100000 && std::uint16_t(*api->m_GangSkt_p) != 0; ++n) hw::SpinWait(10);
        // Back to the low-byte mask, which the page compare relies on.
        mask = 0xFF00;
    }
    Rig& rig;
    NANDHardwareAPI* api;
    hw::RegRef<std::uint16_t> mask{sim::addr::kCompareMask};
};

// One page programmed on four sockets, waited for, and compared back.
void BM_PageProgramAndCompare(benchmark::State& state) {
    Rig rig;
    Driver d(rig);
    std::vector<std::uint8_t> page(2112);
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = std::uint8_t(k * 13);
    std::uint32_t row = 0;
    for (auto _ : state) {
        d.latch(0x80);
        d.address(row);
        d.api->DataWriteBuff8(page.data(), std::uint32_t(page.size()));
        d.latch(0x10);
        d.waitReady();
        d.latch(0x00);
        d.address(row);
        d.latch(0x30);
        d.waitReady();
        // After the status command the device puts out status; command 0x00 switches it back to
        // page data before the compare.
        d.latch(0x00);
        benchmark::DoNotOptimize(d.api->DataCompareBuff8(page.data(), std::uint32_t(page.size())));
        // Wraps after 65536 pages, as many as the two row bytes can address.
        row = (row + 1) % (1024 * 64);
    }
    // Items are bytes, counted once for the write and once for the compare, not per socket.
    state.SetItemsProcessed(state.iterations() * 2 * std::int64_t(page.size()));
}
BENCHMARK(BM_PageProgramAndCompare)->Unit(benchmark::kMicrosecond);

void BM_AcceleratedFpgaInitialisation(benchmark::State& state) {
    for (auto _ : state) {
        // Rig is built inside the loop, so the time includes setting up and tearing down the
        // simulation.
        Rig rig(0xF116, 6);
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        api->Initialize(&rig.prog.host(), true);  // runs the register and page-memory tests
        NANDHardwareAPI::DeleteObj(api);
    }
}
BENCHMARK(BM_AcceleratedFpgaInitialisation)->Unit(benchmark::kMillisecond);

}  // namespace
