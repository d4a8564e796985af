// What nandprog shows after a job: the per-socket summary with its block map,
// the JSON summary, the exit status. (The device files and the seeded inputs of
// a job, which this header declared once, are in DeviceFiles.h and Devices.h.)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceFiles.h"
#include "Devices.h"

namespace sim {
class NandDevice;
}

namespace nandprog {

/// One socket's result of a job.
struct SocketOutcome {
    bool fitted = false;             ///< the socket holds a device (an empty-socket fault still counts as fitted)
    bool ran = false;                ///< it was active when a device operation started
    std::string notRun;              ///< why it ran no operation (when fitted and not ran)
    bool pass = true;
    std::string failedOp;            ///< the operation that was running at its first failure, empty when passed
    int reportOp = -1;               ///< the failure report's operation code, -1 when no report failed it
    bool hasAddress = false;         ///< the failure carries an error address
    std::uint32_t errorAddress = 0;  ///< its error address
    std::string failure;             ///< what failed, when it was no failure report (an error, a result)
    std::vector<std::uint32_t> badFound;    ///< bad blocks the algorithm reported for this socket
    std::vector<std::uint32_t> factoryBad;  ///< the device's factory bad blocks
    std::uint64_t pagesProgrammed = 0;
    /// After a program: the image's pages that hold data (not all 0xFF), how
    /// many of them the scheme placed on this socket's device (a block it
    /// translates to one of the device, selected and below the blocks it
    /// programs), and so how many it left out.
    bool placedKnown = false;
    std::uint64_t imageDataPages = 0;
    std::uint64_t imagePagesPlaced = 0;
    std::string blockMap;            ///< one character per block, see blockMap()
};

/// One operation the host called.
struct OpOutcome {
    std::string name;             ///< initialize, powerup, idcheck, ..., powerdown
    int result = 0;               ///< its result code (-1: it ended with a host error)
    std::uint64_t deviceNs = 0;   ///< modelled device time (virtual clock) it took
    std::string path;             ///< the data path that carried it, when told apart (else the job's `path`)
    std::uint8_t sockets = 0;     ///< the active sockets when it started (bit i = socket i)
    std::string note;             ///< what it did not do, e.g. a verify that compared no page
};

/// A whole job's result.
struct JobOutcome {
    std::vector<OpOutcome> ops;      ///< in the order the host called them
    std::array<SocketOutcome, 4> sockets;
    std::uint64_t deviceNs = 0;      ///< modelled time (virtual clock) of the job
    std::string path;                ///< the data path that ran: processor, FPGA sequencer, Quick-Lance streaming;
                                     ///< empty when no device operation ran
    double hostSeconds = 0;          ///< wall time the simulation took
    std::vector<std::string> errors;   ///< errors the algorithm raised
    std::vector<std::string> hazards;  ///< NAND hazards seen (a real part would misbehave)
    std::vector<std::string> warnings; ///< what the job gave that had no effect (an unread setting)
    std::string stopped;             ///< why the job stopped before its last operation, empty when it did not
    std::string dumpError;           ///< what went wrong writing the dump, empty when nothing did
};

/// Why the job did not pass, empty when it did.
std::string failReason(const JobOutcome& out);

/// What the error address of a failure report of operation code `reportOp`
/// means, e.g. "block 10, page 6" (blocks are the scheme's logical blocks); empty
/// when the report gives it no meaning (a power-up or power-down report).
std::string addressMeaning(int reportOp, std::uint32_t address, const std::string& runningOp);

/// The summary as JSON (the text summary's facts, for scripts).
std::string formatJson(const JobOutcome& out);

/// The host's socket number of socket index i, as the event-log texts show it.
inline unsigned hostSocketNumber(unsigned index) { return 4 - index; }

/// One character per block: 'b' bad (factory bad or in `bad`), ':' holds data
/// (some page is not erased), '.' erased.
std::string blockMap(const sim::NandDevice& dev, const std::vector<std::uint32_t>& bad);

/// The summary text: one block per socket with pass/fail, failing operation and
/// address, bad blocks, pages programmed and the block map (64 blocks a line),
/// then the device and host times.
/// What one host call answered, in words: "done", "answered 6 (program
/// failed)", "ended by an error (below)".
std::string resultWords(const OpOutcome& op);
std::string formatSummary(const JobOutcome& out);

/// 0 every fitted socket ran and passed (and nothing was raised), 1 otherwise.
int exitCode(const JobOutcome& out);

}  // namespace nandprog
