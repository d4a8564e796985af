// The scaffold of the end-to-end tests that run nandprog jobs: a job on this
// device's four sockets with their factory bad blocks, run quietly into a dump
// folder, and the dumps read back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Job.h"
#include "Report.h"
#include "Runner.h"

namespace e2e {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

/// Removes `dir` when the test program ends, passed or failed (each test runs
/// in a program of its own under CTest), so that a failing test leaves no
/// device dumps of half a gigabyte behind; NAND_KEEP_DUMPS=1 keeps them for a
/// look.
inline void RemoveAtExit(const std::filesystem::path& dir) {
    struct Scratch {
        std::vector<std::filesystem::path> dirs;
        ~Scratch() {
            if (std::getenv("NAND_KEEP_DUMPS") != nullptr) return;
            for (const auto& d : dirs) {
                std::error_code ec;
                std::filesystem::remove_all(d, ec);
            }
        }
    };
    static Scratch scratch;
    if (std::find(scratch.dirs.begin(), scratch.dirs.end(), dir) == scratch.dirs.end()) scratch.dirs.push_back(dir);
}

/// A job on the four sockets with their factory bad blocks `bad` (socket index
/// order): every device operation but read, on a generated image of
/// `imageBlocks` blocks from `seed`. No scheme is set.
inline nandprog::Job FourSocketJob(u32 imageBlocks, const std::vector<std::vector<u32>>& bad, u32 seed) {
    nandprog::Job job;
    job.generateBlocks = imageBlocks;
    job.seed = seed;
    job.ops = nandprog::allOps();
    job.ops.erase(std::remove(job.ops.begin(), job.ops.end(), nandprog::Op::Read), job.ops.end());
    job.sockets = 0x0F;
    for (unsigned s = 0; s < 4 && s < bad.size(); ++s) job.bad[s] = bad[s];
    return job;
}

/// FourSocketJob with scheme `id` and `settings` as numbers.
inline nandprog::Job SchemeJob(u32 id, u32 imageBlocks, const std::vector<std::pair<std::string, u32>>& settings,
                               const std::vector<std::vector<u32>>& bad, u32 seed = 5) {
    nandprog::Job job = FourSocketJob(imageBlocks, bad, seed);
    job.set("Bad block handling type", std::to_string(id));
    for (const auto& [name, value] : settings) job.set(name, std::to_string(value));
    return job;
}

/// Runs a nandprog job (quietly unless `quiet` is false: then the event log is
/// in the output too) with its dumps in `dir` (emptied first); the summary and
/// the job's output go to `log`.
inline nandprog::JobOutcome RunTo(nandprog::Job job, const std::filesystem::path& dir, std::string* log,
                                  bool quiet = true) {
    std::filesystem::remove_all(dir);
    RemoveAtExit(dir);
    job.dumpDir = dir.string();
    job.quiet = quiet;
    std::ostringstream out;
    const nandprog::JobOutcome o = nandprog::runJob(job, out);
    *log = nandprog::formatSummary(o) + out.str();
    return o;
}

/// Takes the factory marks out of the four dumps in `dir`: the first two pages
/// of each of socket s's blocks `bad[s]` erased and its ".bad" file emptied, so
/// that a job loading them can learn its bad blocks only from what the scheme
/// wrote (its tables).
inline void EraseFactoryMarks(const std::filesystem::path& dir, const std::vector<std::vector<u32>>& bad,
                              u32 blockBytes, u32 pageBytes) {
    for (unsigned s = 0; s < 4 && s < bad.size(); ++s) {
        std::fstream f(dir / ("socket" + std::to_string(s) + ".bin"), std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<u8> erased(2 * std::size_t(pageBytes), 0xFF);
        for (u32 b : bad[s]) {
            f.seekp(std::streamoff(b) * blockBytes);
            f.write(reinterpret_cast<const char*>(erased.data()), static_cast<std::streamsize>(erased.size()));
        }
        std::ofstream(dir / ("socket" + std::to_string(s) + ".bad"), std::ios::trunc);
    }
}

/// Compares a socket's whole-device dump with a model of it (physical block ->
/// the block's bytes): every good block the model names holds those bytes,
/// every other good block is erased, and the model names no bad block. Empty
/// when the dump matches; else what differs first.
inline std::string DumpMismatch(const std::vector<u8>& dump, const std::map<u32, std::vector<u8>>& want,
                                const std::set<u32>& bad) {
    constexpr u32 kPageBytes = nandprog::kDevicePageBytes;
    constexpr std::size_t kBlockBytes = std::size_t(nandprog::kDevicePages) * kPageBytes;
    if (dump.size() != nandprog::kDeviceBlocks * kBlockBytes) return "the dump is not a whole device";
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (bad.count(phys)) {
            if (want.count(phys)) return "the model puts data on bad block " + std::to_string(phys);
            continue;
        }
        const auto got = dump.begin() + std::ptrdiff_t(phys * kBlockBytes);
        const auto it = want.find(phys);
        if (it == want.end()) {
            if (!std::all_of(got, got + std::ptrdiff_t(kBlockBytes), [](u8 v) { return v == 0xFF; }))
                return "physical " + std::to_string(phys) + " should be erased";
            continue;
        }
        const auto diff = std::mismatch(it->second.begin(), it->second.end(), got);
        if (diff.first != it->second.end()) {
            const auto at = diff.first - it->second.begin();
            return "physical " + std::to_string(phys) + " differs at page " + std::to_string(at / kPageBytes) +
                   " byte " + std::to_string(at % kPageBytes);
        }
    }
    return {};
}

/// A whole file's bytes (empty when it cannot be read).
inline std::vector<u8> ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace e2e
