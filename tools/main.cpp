// nandprog: the host simulator. Runs a job (a job file, flags, or the built-in
// demo) against the algorithm on the simulated programmer, as the programmer's
// firmware does, and prints the event log and a per-socket summary.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Job.h"
#include "Report.h"
#include "Runner.h"
#include "Settings.h"

#ifndef NANDPROG_VERSION
#define NANDPROG_VERSION "0.0.0"
#endif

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
    if (job.version) {
        std::printf("nandprog %s\n", NANDPROG_VERSION);
        return 0;
    }
    if (job.listSchemes || job.listSettings) {
        if (job.listSettings) std::fputs(nandprog::listSettings().c_str(), stdout);
        if (job.listSchemes) std::fputs(nandprog::listSchemes().c_str(), stdout);
        return 0;
    }
    if (job.demo) std::printf("nandprog: no job file; running the built-in demo (see --help)\n");
    // Progress lines only where someone watches them.
    job.progress = !job.quiet && isatty(STDERR_FILENO) != 0;
    nandprog::JobOutcome out;
    try {
        out = nandprog::runJob(job, std::cout);
    } catch (const nandprog::JobError& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 1;
    }
    std::fputs(nandprog::formatSummary(out).c_str(), stdout);
    std::fflush(stdout);
    int code = nandprog::exitCode(out);
    if (!job.jsonFile.empty()) {
        std::ofstream f(job.jsonFile, std::ios::trunc);
        f << nandprog::formatJson(out);
        if (!f) {
            std::fprintf(stderr, "nandprog: %s: cannot write the JSON summary\n", job.jsonFile.c_str());
            code = 1;
        }
    }
    return code;
}
