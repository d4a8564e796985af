// Host cost of a whole nandprog job through every layer of the simulation (the
// module, the engine, the bus driver, the FPGA and four NAND device models):
// how far the simulation is from being never the bottleneck.
#include <benchmark/benchmark.h>

#include <sstream>

#include "Job.h"
#include "Runner.h"

namespace {

void BM_ProgramJob(benchmark::State& state) {
    nandprog::Job job;
    job.generateBlocks = static_cast<std::uint32_t>(state.range(0));
    job.ops = nandprog::parseOps("powerup,blankcheck,program,verify,powerdown");
    job.set("Bad block handling type", "0");
    job.quiet = true;
    for (auto _ : state) {
        std::ostringstream log;
        const auto out = nandprog::runJob(job, log);
        benchmark::DoNotOptimize(out.deviceNs);
    }
    // Pages through the whole job, on each of the four sockets.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 64);
}
BENCHMARK(BM_ProgramJob)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
