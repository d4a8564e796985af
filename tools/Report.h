// What nandprog shows and writes after a job: the per-socket summary with its
// block map, the dump files, the exit status; and the seeded inputs of a job
// (random factory bad blocks, a generated image).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {
class NandDevice;
}

namespace nandprog {

/// One socket's result of a job.
struct SocketOutcome {
    bool fitted = false;             ///< the socket holds a device (an empty-socket fault still counts as fitted)
    bool pass = true;
    std::string failedOp;            ///< the operation of the first failure report, empty when passed
    std::uint32_t errorAddress = 0;  ///< its error address
    std::vector<std::uint32_t> badFound;    ///< bad blocks the algorithm reported for this socket
    std::vector<std::uint32_t> factoryBad;  ///< the device's factory bad blocks
    std::uint64_t pagesProgrammed = 0;
    std::string blockMap;            ///< one character per block, see blockMap()
};

/// A whole job's result.
struct JobOutcome {
    std::vector<std::pair<std::string, int>> opResults;  ///< operation name and its result code
    std::array<SocketOutcome, 4> sockets;
    std::uint64_t deviceNs = 0;      ///< modelled time (virtual clock) of the job
    std::vector<std::pair<std::string, std::uint64_t>> opDeviceNs;  ///< each operation's modelled time
    std::string path;                ///< the data path that ran: processor, FPGA sequencer, Quick-Lance streaming
    double hostSeconds = 0;          ///< wall time the simulation took
    std::vector<std::string> errors;   ///< errors the algorithm raised
    std::vector<std::string> hazards;  ///< NAND hazards seen (a real part would misbehave)
};

/// The host's socket number of socket index i, as the event-log texts show it.
inline unsigned hostSocketNumber(unsigned index) { return 4 - index; }

/// One character per block: 'b' bad (factory bad or in `bad`), ':' holds data
/// (some page is not erased), '.' erased.
std::string blockMap(const sim::NandDevice& dev, const std::vector<std::uint32_t>& bad);

/// The summary text: one block per socket with pass/fail, failing operation and
/// address, bad blocks, pages programmed and the block map (64 blocks a line),
/// then the device and host times.
std::string formatSummary(const JobOutcome& out);

/// 0 every fitted socket passed (and nothing was raised), 1 otherwise.
int exitCode(const JobOutcome& out);

/// Write DIR/socketI.bin (every page in order: its data bytes, then its spare
/// bytes) and DIR/socketI.bad (factory bad blocks, one per line). Creates DIR.
/// Throws std::runtime_error naming the file on a write failure.
void dumpSocket(const sim::NandDevice& dev, const std::string& dir, unsigned index);

/// `count` distinct factory bad blocks for socket `index`, drawn from `seed`
/// (block 0 is never drawn: it is guaranteed good). Ascending.
std::vector<std::uint32_t> drawBadBlocks(std::uint32_t seed, unsigned index, std::uint32_t count,
                                         std::uint32_t blocks = 1024);

/// A generated image of `blocks` blocks: seeded random main data, erased spare
/// areas (so the image carries no bad block marks), and the last pages of every
/// fourth block left erased (all 0xFF), as real images have free space.
std::vector<std::uint8_t> generateImage(std::uint32_t blocks, std::uint32_t seed, std::uint32_t pagesPerBlock = 64,
                                        std::uint32_t mainBytes = 2048, std::uint32_t spareBytes = 64);

}  // namespace nandprog
