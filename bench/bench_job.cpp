// Host cost of whole jobs on the simulated programmer, as nandprog runs them:
// the full device (erase, blank check, program and verify of all 1024 blocks on
// four sockets) and the built-in demo. The simulation should never be what a
// job waits for: a full-device job is meant to take a few seconds of host time.
#include <benchmark/benchmark.h>

#include <sstream>

#include "Job.h"
#include "Report.h"
#include "Runner.h"

namespace {

void runJobs(benchmark::State& state, const nandprog::Job& job) {
    double host = 0, device = 0;
    for (auto _ : state) {
        std::ostringstream log;
        const nandprog::JobOutcome out = nandprog::runJob(job, log);
        if (nandprog::exitCode(out) != 0) {
            state.SkipWithError("the job failed");
            break;
        }
        host += out.hostSeconds;
        device += static_cast<double>(out.deviceNs) * 1e-9;
    }
    // Seconds per job: the host's (the job itself, without building its image)
    // and the modelled device time.
    state.counters["host_s"] = benchmark::Counter(host, benchmark::Counter::kAvgIterations);
    state.counters["device_s"] = benchmark::Counter(device, benchmark::Counter::kAvgIterations);
}

// Erase, blank check, program and verify every block of four devices.
void BM_FullDeviceJob(benchmark::State& state) {
    nandprog::Job job;
    job.generateBlocks = 1024;
    job.seed = 7;
    job.ops = nandprog::parseOps("powerup,idcheck,erase,blankcheck,program,verify,powerdown");
    job.set("Bad block handling type", "0");
    job.quiet = true;
    runJobs(state, job);
    state.SetItemsProcessed(state.iterations() * 1024 * 64 * 4);  // pages programmed and verified
}
BENCHMARK(BM_FullDeviceJob)->Unit(benchmark::kSecond)->Iterations(2);

// nandprog's built-in demo (what runs without a job file).
void BM_DemoJob(benchmark::State& state) {
    nandprog::Job job = nandprog::demoJob();
    job.quiet = true;
    runJobs(state, job);
}
BENCHMARK(BM_DemoJob)->Unit(benchmark::kMillisecond);

}  // namespace
