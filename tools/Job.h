// A nandprog job: what to run against the algorithm on the simulated programmer.
// Read from a job file (format in the README) and from command-line flags; flags
// override the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nandprog {

/// The device operations a job runs, in the order the host calls them.
enum class Op { PowerUp, IdCheck, Erase, BlankCheck, Program, Verify, Read, PowerDown };
const char* opName(Op op);
/// The canonical order (a job's operations are always run in it).
const std::vector<Op>& allOps();

/// A fault planted in one socket's device.
struct FaultSpec {
    enum class Kind { Program, Erase, BitFlip, Busy, WrongId, Empty, Stop };
    Kind kind = Kind::Program;
    unsigned socket = 0;
    std::optional<std::uint32_t> block;  ///< none = every block
    std::optional<std::uint32_t> page;   ///< none = every page
    std::uint32_t column = 0;            ///< bitflip: the word; wrong-id: the identifier byte; stop: host checks
    std::uint32_t bits = 1;              ///< bitflip: how many bits flip (from bit 0 of the word on)
    std::string text;                    ///< as written, for messages
};
const char* faultKindName(FaultSpec::Kind k);

/// Bad job file or bad arguments: names the file (or "command line") and the line.
class JobError : public std::runtime_error {
public:
    JobError(std::string file, unsigned line, const std::string& problem);
    const std::string& file() const { return m_file; }
    unsigned line() const { return m_line; }
    const std::string& problem() const { return m_problem; }

private:
    std::string m_file;
    unsigned m_line;
    std::string m_problem;
};

/// An FPGA by version and revision, as `--fpga` and the job entry `fpga` name it.
struct FpgaKind {
    std::uint16_t version = 0xF117;
    std::uint8_t revision = 2;
};
/// "standard", "accelerated", "quick-lance", or VERSION[:REVISION] (throws std::invalid_argument).
FpgaKind parseFpga(const std::string& text);
inline constexpr std::uint32_t kDeviceBlocksAll = 1024;

struct Job {
    std::string source;                ///< the job file, empty when none
    bool demo = false;                 ///< the built-in demo (no job file, no image named)
    std::string image;                 ///< image file (resolved against the job file's folder)
    std::string imageWhere;            ///< "file:line" or "command line" that named it, for messages
    std::optional<std::uint32_t> generateBlocks;  ///< a generated image of this many blocks
    std::vector<Op> ops;               ///< in canonical order, each at most once
    std::uint8_t sockets = 0x0F;       ///< bit i = socket index i holds a device
    std::map<unsigned, std::vector<std::uint32_t>> bad;  ///< factory bad blocks by socket
    std::map<unsigned, std::uint32_t> randomBad;         ///< a count of seeded bad blocks by socket
    /// Seeded bad blocks are drawn among the first this many blocks (none = the whole device).
    std::optional<std::uint32_t> randomBadSpan;
    std::uint32_t seed = 1;
    /// Another socket adapter than the device record names (the record's adapter
    /// number as the module sees it); none = the record's own.
    std::optional<std::uint32_t> adapter;
    /// The spare-area bytes (0 to 63) at which each factory bad block carries
    /// its mark; empty = byte 0 alone, as this device's maker marks.
    std::vector<std::uint32_t> badMark;
    /// Factory bad blocks with their first pages all 0x00 instead of a mark byte.
    bool badZeroPages = false;
    /// The programmer's FPGA: version and revision (register 12). Default: the
    /// Quick-Lance FPGA, which streams the image.
    FpgaKind fpga;
    std::vector<FaultSpec> faults;
    std::vector<std::pair<std::string, std::string>> settings;  ///< numbers by display name, in order, last one wins
    /// Text settings (SFStringGet) by display name, in order, as the host hands
    /// them over (escapes resolved); a name is a number or a text, the last given wins.
    std::vector<std::pair<std::string, std::string>> texts;
    bool dataOnly = false;             ///< the image holds 2048-byte pages; spare areas are 0xFF
    bool pad = false;                  ///< fill a short last page with 0xFF instead of refusing the image
    std::string loadDir;               ///< start each socket's device from this earlier dump
    /// The sockets that start from the dump in loadDir; the others get fresh devices.
    std::uint8_t loadSockets = 0x0F;
    std::string dumpDir;               ///< empty = no dump
    std::uint8_t dumpSockets = 0x0F;   ///< the sockets a dump writes
    std::uint32_t dumpFirstBlock = 0;  ///< the blocks a dump writes
    std::uint32_t dumpBlockCount = kDeviceBlocksAll;
    std::string jsonFile;              ///< write the summary as JSON here
    double flipRate = 0;               ///< probability that a page read flips one bit
    std::uint32_t wear = 0;            ///< blocks wear out after this many erases (0 never)
    std::optional<std::uint32_t> stopAfter;  ///< the operator asks to stop after this many host checks
    bool listSchemes = false;
    bool listSettings = false;
    bool help = false;
    bool version = false;
    bool quiet = false;                ///< leave out the event log lines
    bool progress = false;             ///< show progress lines on the standard error stream

    /// Set (or replace) a host setting by display name: a number as written
    /// (replaces a text of that name).
    void set(const std::string& name, const std::string& value);
    /// The value of a setting, if the job has it as a number.
    std::optional<std::string> setting(const std::string& name) const;
    /// Set (or replace) a text setting by display name (replaces a number of that name).
    void setText(const std::string& name, const std::string& text);
    /// The text of a setting, if the job has it as a text.
    std::optional<std::string> text(const std::string& name) const;
};

/// Parse the text of a job file; `file` names it in messages and is the folder
/// against which a relative image path is resolved. Throws JobError.
Job parseJobText(const std::string& text, const std::string& file);
/// Read and parse a job file. Throws JobError (also when it cannot be read).
Job loadJobFile(const std::string& path);

/// Command line: the first non-flag argument is the job file (after "--" every
/// argument is one). Flags override the file's entries; without a job file and
/// without an image the flags apply to the built-in demo. Throws JobError naming
/// "command line" and the argument number. `loadJob` reads a job file.
Job parseCommandLine(const std::vector<std::string>& args, Job (*loadJob)(const std::string&) = nullptr);

/// The built-in demo (Runner.cpp): four sockets with different seeded factory bad
/// blocks among the image's blocks, a generated image, the full job.
Job demoJob();

/// The fixed device of this build, for checking block and page numbers.
inline constexpr std::uint32_t kDeviceBlocks = 1024;
inline constexpr std::uint32_t kDevicePages = 64;
inline constexpr std::uint32_t kDevicePageBytes = 2112;

/// Parts shared by the file and the flags (throw std::invalid_argument with the problem).
std::vector<Op> parseOps(const std::string& list);
std::uint8_t parseSockets(const std::string& list);
FaultSpec parseFault(const std::string& spec);
std::vector<std::uint32_t> parseNumberList(const std::string& list);
/// A list of spare-area bytes of this device (0 to 63), for `bad-mark`.
std::vector<std::uint32_t> parseSpareBytes(const std::string& list);
/// A factory bad block form, for `bad-form`: "mark" (false) or "zero-pages" (true).
bool parseBadForm(const std::string& text);
std::uint32_t parseNumber(const std::string& text);

/// A setting's value as a job gives it: a number (decimal or 0x hexadecimal,
/// unquoted) or a text: a quoted one ("...", with \" \\ and \xHH escapes; ""
/// is the empty text) or any other unquoted value. Throws std::invalid_argument
/// for an unterminated quote, a bad escape, a zero byte or text after the quote.
struct SettingValue {
    bool isText = false;
    std::string value;  ///< the number as written, or the text itself
};
SettingValue parseSettingValue(const std::string& written);
/// Put a setting's value into `job` under `name`, checked against the kind
/// (number or text) and length that the engine and the schemes read it with,
/// where nandprog knows them. Throws std::invalid_argument.
void setJobSetting(Job& job, const std::string& name, const std::string& written);

/// The complete --help text.
std::string usage();

}  // namespace nandprog
