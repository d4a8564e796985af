// The data paths on a full device: a job of erase, blank check, program and
// verify of all 1024 blocks on one and on four sockets, on the standard FPGA
// (processor-driven cycles), the accelerated FPGA (the page sequencer) and the
// Quick-Lance FPGA (the sequencer fed by the image stream). For each operation
// the modelled device time is reported against its floor, what the device and
// the bus cannot go below:
//   erase:               tBERS per block;
//   program:             tPROG plus the transfer of a page (2112 bytes at the
//                        sequencer's bus cycle) per page;
//   verify, blank check: tR plus the transfer per page;
// as `<op>_s` (seconds) and `<op>_x` (device time / floor), with the host time
// of the job (`host_s`). The sequencer and streaming paths should stay within
// 1.10x of the floor, and four sockets within 1.05x of one socket's time; the
// processor path is reported as it is (its compare costs a write and a read of
// the FPGA per unit).
#include <benchmark/benchmark.h>

#include <map>
#include <sstream>
#include <string>

#include "Fpga.h"
#include "Job.h"
#include "NandDevice.h"
#include "Report.h"
#include "Runner.h"

namespace {

void BM_PathFullDevice(benchmark::State& state, nandprog::FpgaKind fpga, std::uint8_t sockets) {
    nandprog::Job job;
    job.generateBlocks = 1024;
    job.seed = 7;
    job.ops = nandprog::parseOps("powerup,erase,blankcheck,program,verify,powerdown");
    job.set("Bad block handling type", "0");
    job.sockets = sockets;
    job.fpga = fpga;
    job.quiet = true;

    const sim::NandTiming t;
    const sim::FpgaConfig f;
    const double pages = 1024.0 * 64;
    const double transfer = 2112.0 * f.seqCycleNs * 1e-9;
    const std::map<std::string, double> floors{{"erase", 1024 * double(t.tBERS) * 1e-9},
                                               {"blankcheck", pages * (double(t.tR) * 1e-9 + transfer)},
                                               {"program", pages * (double(t.tPROG) * 1e-9 + transfer)},
                                               {"verify", pages * (double(t.tR) * 1e-9 + transfer)}};
    std::map<std::string, double> device;
    double host = 0;
    for (auto _ : state) {
        std::ostringstream log;
        const nandprog::JobOutcome out = nandprog::runJob(job, log);
        if (nandprog::exitCode(out) != 0) {
            state.SkipWithError("the job failed");
            break;
        }
        host += out.hostSeconds;
        for (const auto& [name, ns] : out.opDeviceNs) device[name] += double(ns) * 1e-9;
    }
    const double n = double(state.iterations());
    for (const auto& [name, floor] : floors) {
        state.counters[name + "_s"] = device[name] / n;
        state.counters[name + "_x"] = device[name] / n / floor;
    }
    state.counters["host_s"] = host / n;
}

const nandprog::FpgaKind kStandard{0x000C, 0}, kAccelerated{0xF116, 4}, kQuickLance{0xF117, 2};

BENCHMARK_CAPTURE(BM_PathFullDevice, standard_1_socket, kStandard, 0x1)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, standard_4_sockets, kStandard, 0xF)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, accelerated_1_socket, kAccelerated, 0x1)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, accelerated_4_sockets, kAccelerated, 0xF)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, quick_lance_1_socket, kQuickLance, 0x1)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, quick_lance_4_sockets, kQuickLance, 0xF)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
