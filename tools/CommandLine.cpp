// nandprog's command line: a job file, flags that override its entries, and
// the --help text.
#include <algorithm>

#include "Job.h"
#include "JobText.h"

namespace nandprog {

using namespace jobtext;

namespace {

// Flags that take a value; the rest take none.
const std::vector<std::string>& valueFlags() {
    static const std::vector<std::string> flags{
        "--image", "--generate", "--ops",  "--sockets",      "--bad",         "--random-bad", "--seed",
        "--fault", "--set",      "--dump", "--adapter",      "--load",        "--load-sockets", "--dump-sockets", "--dump-blocks",
        "--json",  "--flip-rate", "--wear", "--bad-mark", "--bad-form", "--fpga"};
    return flags;
}

const std::vector<std::string>& plainFlags() {
    static const std::vector<std::string> flags{"--help", "-h",        "--list-schemes", "--list-settings",
                                                "--quiet", "--version", "--data-only",    "--pad"};
    return flags;
}

bool among(const std::vector<std::string>& v, const std::string& a) { return std::find(v.begin(), v.end(), a) != v.end(); }

bool isFlag(const std::string& a) { return a.size() > 1 && a[0] == '-'; }
}  // namespace

Job parseCommandLine(const std::vector<std::string>& args, Job (*loadJob)(const std::string&)) {
    if (loadJob == nullptr) loadJob = &loadJobFile;
    auto fail = [](std::size_t i, const std::string& what, const std::string& problem) {
        return JobError("command line", 0, "argument " + std::to_string(i + 1) + " " + clip(what) + ": " + problem);
    };
    // First pass: the flags with their values, and the job file (the one argument
    // that is neither; after "--" every argument is one).
    struct Flag {
        std::size_t at;
        std::string name, value;
    };
    std::vector<Flag> flags;
    std::string jobFile;
    std::size_t jobFileAt = 0;
    bool flagsEnded = false, namesImage = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!flagsEnded && a == "--") {
            flagsEnded = true;
            continue;
        }
        if (!flagsEnded && isFlag(a)) {
            const auto eq = a.find('=');
            Flag f{i, a.substr(0, eq), eq == std::string::npos ? std::string() : a.substr(eq + 1)};
            if (among(valueFlags(), f.name)) {
                if (eq == std::string::npos) {
                    if (i + 1 >= args.size()) throw fail(i, f.name, "missing value");
                    f.value = args[++i];
                }
            } else if (among(plainFlags(), f.name)) {
                if (eq != std::string::npos) throw fail(i, f.name, "takes no value");
            } else {
                throw fail(i, f.name, "unknown flag (see --help)");
            }
            if (f.name == "--image" || f.name == "--generate") namesImage = true;
            flags.push_back(f);
            continue;
        }
        if (!jobFile.empty()) throw fail(i, a, "only one job file can be given");
        if (a.empty()) throw fail(i, a, "an empty job file name");
        jobFile = a;
        jobFileAt = i;
    }
    (void)jobFileAt;
    Job job;
    if (!jobFile.empty()) {
        job = loadJob(jobFile);
    } else if (!namesImage) {
        job = demoJob();
        job.demo = true;
    } else {
        job.ops = parseOps("idcheck,erase,blankcheck,program,verify");
    }

    for (const Flag& f : flags) {
        const std::string& value = f.value;
        try {
            if (f.name == "--help" || f.name == "-h") {
                job.help = true;
            } else if (f.name == "--version") {
                job.version = true;
            } else if (f.name == "--list-schemes") {
                job.listSchemes = true;
            } else if (f.name == "--list-settings") {
                job.listSettings = true;
            } else if (f.name == "--quiet") {
                job.quiet = true;
            } else if (f.name == "--data-only") {
                job.dataOnly = true;
            } else if (f.name == "--pad") {
                job.pad = true;
            } else if (applyEntry(job, f.name.substr(2), value, "command line")) {
            } else if (f.name == "--bad") {
                auto [s, list] = socketPrefixed(value, "BLOCK,...");
                job.bad[s] = parseBlockList(list);
            } else if (f.name == "--random-bad") {
                auto [s, n] = socketPrefixed(value, "COUNT");
                job.randomBad[s] = parseRandomBad(n);
            } else if (f.name == "--set") {
                const auto eq = value.find('=');
                if (eq == std::string::npos || trim(value.substr(0, eq)).empty())
                    throw std::invalid_argument("expected NAME=VALUE, got " + clip(value));
                setJobSetting(job, trim(value.substr(0, eq)), value.substr(eq + 1));
            } else if (f.name == "--dump" || f.name == "--load" || f.name == "--json") {
                if (value.empty()) throw std::invalid_argument("missing name");
                (f.name == "--dump" ? job.dumpDir : f.name == "--load" ? job.loadDir : job.jsonFile) = value;
            } else {
                throw std::invalid_argument("unknown flag (see --help)");
            }
        } catch (const std::invalid_argument& e) {
            throw fail(f.at, f.name, e.what());
        }
    }
    return job;
}

std::string usage() {
    return R"(nandprog - run a job against the NAND algorithm on the simulated programmer

Usage: nandprog [JOBFILE] [FLAGS] [-- JOBFILE]

A job runs as the programmer's host runs it: initialize, power up, the job's
device operations, power down. Without a job file and without --image or
--generate the flags apply to the built-in demo: four sockets with different
seeded factory bad blocks, a generated image, the full job. Flags override the
job file's entries.

Image and operations:
  --image FILE          the image: pages of 2048 data + 64 spare bytes (2112), 64 a block
  --data-only           the image holds 2048-byte pages; each spare area is filled with 0xFF
  --pad                 fill a short last page with 0xFF (else such an image is refused)
  --generate BLOCKS     a generated image of BLOCKS blocks (from the seed)
  --ops LIST            device operations, always run in this order whatever the list's:
                        idcheck,erase,blankcheck,program,verify,read (default: all but read);
                        powerup and powerdown are accepted and always run
  --sockets LIST        socket indexes 0 to 3 that hold a device (default 0,1,2,3)
  --set NAME=VALUE      a host setting by its display name, a number (repeatable),
                        e.g. --set "Bad block handling type=0"; see --list-settings
  --adapter N           another socket adapter than the device record names (the
                        device's strobe pins need one with the legacy control wiring)

Devices:
  --bad I:B1,B2,...     socket I's factory bad blocks
  --random-bad I:N      socket I gets N factory bad blocks drawn from the seed
  --seed N              seed for random bad blocks, generated images and flip rates (default 1)
  --load DIR            start each socket's device from an earlier --dump DIR
  --load-sockets LIST   the sockets that start from the dump (default all); the
                        others hold fresh devices (their --bad blocks only)
  --bad-mark LIST       the spare bytes (0 to 63) at which factory bad blocks carry
                        their mark (default 0)
  --bad-form FORM       how factory bad blocks show: mark (the mark bytes; the default)
                        or zero-pages (their first two pages read 0x00 throughout)
  --fpga KIND           the programmer's FPGA: standard (processor-driven cycles),
                        accelerated (the page sequencer), quick-lance (the sequencer and
                        image streaming; the default), or VERSION[:REVISION], e.g. 0xF111:6
  --fault KIND@I:BLOCK[:PAGE]
                        plant a fault (repeatable); BLOCK or PAGE may be '*' (every one):
                          program@I:B[:P]      program of that page (every page) fails
                          erase@I:B            erase of that block fails
                          bitflip@I:B:P[:COL[:BITS]]  reads of that page flip BITS bits (1)
                                               from bit 0 of byte COL (0) on
                          busy@I[:B[:P]]       the device (or that operation) never gets ready
                          wrong-id@I[:BYTE]    identifier byte BYTE (default 1) reads wrong
                          empty@I              no device in socket I (floating bus)
                          stop@N               the operator asks to stop after N host checks
  --flip-rate P         each page read flips one random bit with probability P (weak pages)
  --wear N              a block erased N times is worn out: its further erases and programs fail

Output:
  --dump DIR            write DIR/socketI.bin (each page: 2048 data bytes, then its 64
                        spare bytes), DIR/socketI.bad (factory bad blocks, one per line)
                        and DIR/socketI.wear (erase counts); a read job's data goes to
                        DIR/readI.bin, one file per socket read
                        (DIR/read.bin: the first socket read)
  --dump-sockets LIST   the sockets the dump writes (default all)
  --dump-blocks F:N     the dump's .bin files hold blocks F to F+N-1 only
  --json FILE           write the summary as JSON
  --quiet               leave out the event log lines and the progress lines
  --list-settings       print the settings the engine reads with the database's values
  --list-schemes        print the registered bad block schemes and exit
  --version             print the version and exit
  --help                this text

Error addresses count the scheme's logical blocks: block << 12 | page (erase:
block << 12; blank check and verify may add the failing word's index to the page).

Exit status: 0 every socket with a device ran and passed, 1 a socket failed or
no socket ran an operation, 2 bad job file or arguments (the message names the
file and line).

The job file format is described in the README.
)";
}

}  // namespace nandprog
