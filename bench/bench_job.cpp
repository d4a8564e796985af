// Host cost of whole jobs on the simulated programmer, as nandprog runs them:
// the full device (erase, blank check, program and verify of all 1024 blocks)
// on four sockets beside the same job on one socket, and the built-in demo. The
// simulation should never be what a job waits for: a full-device job on four
// sockets is meant to take under a second of host time, and its peak memory to
// stay under 1.5 times the image's size (the image is held once, and the four
// devices share the pages they hold alike with it and with each other).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Job.h"
#include "Report.h"
#include "Runner.h"

namespace {

// The process's resident memory now and its peak since the last reset, in bytes
// (Linux: /proc/self/status; writing 5 to clear_refs resets the peak).
std::uint64_t statusBytes(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void runJobs(benchmark::State& state, const nandprog::Job& job, std::uint64_t imageBytes) {
    double host = 0, device = 0, peak = 0;
    for (auto _ : state) {
        std::ostringstream log;
        resetPeak();
        const std::uint64_t before = statusBytes("VmRSS:");
        const nandprog::JobOutcome out = nandprog::runJob(job, log);
        const std::uint64_t high = statusBytes("VmHWM:");
        if (nandprog::exitCode(out) != 0) {
            state.SkipWithError("the job failed");
            break;
        }
        host += out.hostSeconds;
        device += static_cast<double>(out.deviceNs) * 1e-9;
        peak = std::max(peak, double(high > before ? high - before : 0));
    }
    // Seconds per job: the host's (the job itself, without building its image)
    // and the modelled device time; the job's peak memory (image included) in
    // MB and as a multiple of the image's size.
    state.counters["host_s"] = benchmark::Counter(host, benchmark::Counter::kAvgIterations);
    state.counters["device_s"] = benchmark::Counter(device, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = peak / 1e6;
    if (imageBytes != 0) state.counters["peak_per_image"] = peak / double(imageBytes);
}

// Erase, blank check, program and verify every block of four devices (range 0:
// the sockets, 4 or 1).
void BM_FullDeviceJob(benchmark::State& state) {
    nandprog::Job job;
    job.generateBlocks = 1024;
    job.seed = 7;
    job.ops = nandprog::parseOps("idcheck,erase,blankcheck,program,verify");
    job.sockets = state.range(0) == 1 ? 0x1 : 0xF;
    job.set("Bad block handling type", "0");
    job.quiet = true;
    runJobs(state, job, std::uint64_t(1024) * 64 * 2112);
    state.SetItemsProcessed(state.iterations() * 1024 * 64 * state.range(0));  // pages programmed and verified
}
BENCHMARK(BM_FullDeviceJob)->Arg(4)->Arg(1)->ArgName("sockets")->Unit(benchmark::kSecond)->Iterations(2);

// nandprog's built-in demo (what runs without a job file).
void BM_DemoJob(benchmark::State& state) {
    nandprog::Job job = nandprog::demoJob();
    job.quiet = true;
    runJobs(state, job, std::uint64_t(64) * 64 * 2112);
}
BENCHMARK(BM_DemoJob)->Unit(benchmark::kMillisecond);

}  // namespace
