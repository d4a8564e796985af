// nandprog: the host simulator. Runs a job (a job file, flags, or the built-in
// demo) against the algorithm on the simulated programmer, as the programmer's
// firmware does, and prints the event log and a per-socket summary.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Job.h"
#include "Report.h"
#include "Runner.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    nandprog::Job job;
    try {
        job = nandprog::parseCommandLine(args);
    } catch (const nandprog::JobError& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 2;
    }
    if (job.help) {
        std::fputs(nandprog::usage().c_str(), stdout);
        return 0;
    }
    if (job.listSchemes) {
        std::fputs(nandprog::listSchemes().c_str(), stdout);
        return 0;
    }
    const bool demo = job.source.empty() && job.image.empty() && !job.generateBlocks;
    if (demo) {
        nandprog::Job d = nandprog::demoJob();
        // Flags still apply to the demo.
        for (const auto& kv : job.settings) d.set(kv.first, kv.second);
        d.faults = job.faults;
        d.dumpDir = job.dumpDir;
        d.quiet = job.quiet;
        for (const auto& kv : job.bad) d.bad[kv.first] = kv.second;
        job = d;
        std::printf("nandprog: no job file; running the built-in demo (see --help)\n");
    }
    try {
        const nandprog::JobOutcome out = nandprog::runJob(job, std::cout);
        std::fputs(nandprog::formatSummary(out).c_str(), stdout);
        return nandprog::exitCode(out);
    } catch (const nandprog::JobError& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 1;
    }
}
