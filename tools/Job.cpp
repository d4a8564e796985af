#include "Job.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nandprog {

namespace {

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(trim(cur));
    return out;
}

unsigned parseSocket(const std::string& s) {
    const std::uint32_t v = parseNumber(s);
    if (v > 3) throw std::invalid_argument("socket " + s + " is not an index 0 to 3");
    return v;
}

std::uint32_t parseBlock(const std::string& s) {
    const std::uint32_t v = parseNumber(s);
    if (v >= kDeviceBlocks)
        throw std::invalid_argument("block " + s + " is past the device (" + std::to_string(kDeviceBlocks) + " blocks)");
    return v;
}

// "I:REST" -> (socket, REST)
std::pair<unsigned, std::string> socketPrefixed(const std::string& spec, const char* what) {
    const auto colon = spec.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument(std::string("expected SOCKET:") + what + ", got '" + spec + "'");
    return {parseSocket(trim(spec.substr(0, colon))), trim(spec.substr(colon + 1))};
}

std::vector<std::uint32_t> parseBlockList(const std::string& list) {
    std::vector<std::uint32_t> out;
    if (trim(list).empty()) return out;
    for (const auto& item : split(list, ',')) {
        if (item.empty()) throw std::invalid_argument("empty entry in the list '" + list + "'");
        out.push_back(parseBlock(item));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::uint32_t parseRandomBad(const std::string& s) {
    const std::uint32_t n = parseNumber(s);
    if (n > kDeviceBlocks) throw std::invalid_argument("more bad blocks than the device has: " + s);
    return n;
}

std::string resolveImage(const std::string& file, const std::string& image) {
    if (file.empty() || image.empty()) return image;
    std::filesystem::path p(image);
    if (p.is_absolute()) return image;
    return (std::filesystem::path(file).parent_path() / p).lexically_normal().string();
}

}  // namespace

const char* opName(Op op) {
    switch (op) {
        case Op::PowerUp: return "powerup";
        case Op::IdCheck: return "idcheck";
        case Op::Erase: return "erase";
        case Op::BlankCheck: return "blankcheck";
        case Op::Program: return "program";
        case Op::Verify: return "verify";
        case Op::Read: return "read";
        case Op::PowerDown: return "powerdown";
    }
    return "?";
}

const std::vector<Op>& allOps() {
    static const std::vector<Op> ops{Op::PowerUp, Op::IdCheck, Op::Erase,  Op::BlankCheck,
                                     Op::Program, Op::Verify,  Op::Read,   Op::PowerDown};
    return ops;
}

const char* faultKindName(FaultSpec::Kind k) {
    switch (k) {
        case FaultSpec::Kind::Program: return "program";
        case FaultSpec::Kind::Erase: return "erase";
        case FaultSpec::Kind::BitFlip: return "bitflip";
        case FaultSpec::Kind::Busy: return "busy";
        case FaultSpec::Kind::WrongId: return "wrong-id";
        case FaultSpec::Kind::Empty: return "empty";
    }
    return "?";
}

JobError::JobError(std::string file, unsigned line, const std::string& problem)
    : std::runtime_error(file + (line ? ":" + std::to_string(line) : std::string()) + ": " + problem),
      m_file(std::move(file)),
      m_line(line),
      m_problem(problem) {}

void Job::set(const std::string& name, const std::string& value) {
    for (auto& kv : settings)
        if (kv.first == name) {
            kv.second = value;
            return;
        }
    settings.emplace_back(name, value);
}

std::optional<std::string> Job::setting(const std::string& name) const {
    for (const auto& kv : settings)
        if (kv.first == name) return kv.second;
    return std::nullopt;
}

std::uint32_t parseNumber(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) throw std::invalid_argument("missing number");
    int base = 10;
    std::size_t start = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    std::uint64_t v = 0;
    for (std::size_t i = start; i < t.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            throw std::invalid_argument("'" + t + "' is not a number");
        v = v * base + d;
        if (v > 0xFFFFFFFFull) throw std::invalid_argument("'" + t + "' is too large");
    }
    return static_cast<std::uint32_t>(v);
}

std::vector<std::uint32_t> parseNumberList(const std::string& list) {
    std::vector<std::uint32_t> out;
    for (const auto& item : split(list, ',')) out.push_back(parseNumber(item));
    return out;
}

std::vector<Op> parseOps(const std::string& list) {
    std::vector<bool> want(allOps().size(), false);
    bool any = false;
    for (const auto& raw : split(list, ',')) {
        const std::string name = lower(raw);
        if (name.empty()) throw std::invalid_argument("empty entry in the operation list");
        bool found = false;
        for (std::size_t i = 0; i < allOps().size(); ++i)
            if (name == opName(allOps()[i]) || (allOps()[i] == Op::IdCheck && (name == "identify" || name == "id"))) {
                want[i] = true;
                found = any = true;
            }
        if (!found)
            throw std::invalid_argument("unknown operation '" + raw +
                                        "' (powerup, idcheck, erase, blankcheck, program, verify, read, powerdown)");
    }
    std::vector<Op> ops;
    for (std::size_t i = 0; i < allOps().size(); ++i)
        if (want[i]) ops.push_back(allOps()[i]);
    return ops;
}

std::uint8_t parseSockets(const std::string& list) {
    std::uint8_t mask = 0;
    if (lower(trim(list)) == "none") return 0;
    for (const auto& item : split(list, ',')) mask |= static_cast<std::uint8_t>(1u << parseSocket(item));
    return mask;
}

FaultSpec parseFault(const std::string& spec) {
    FaultSpec f;
    f.text = trim(spec);
    const auto at = f.text.find('@');
    if (at == std::string::npos)
        throw std::invalid_argument("fault '" + f.text + "': expected KIND@SOCKET[:BLOCK[:PAGE]]");
    const std::string kind = lower(trim(f.text.substr(0, at)));
    static const std::pair<const char*, FaultSpec::Kind> kinds[] = {
        {"program", FaultSpec::Kind::Program}, {"erase", FaultSpec::Kind::Erase},
        {"bitflip", FaultSpec::Kind::BitFlip}, {"busy", FaultSpec::Kind::Busy},
        {"wrong-id", FaultSpec::Kind::WrongId}, {"empty", FaultSpec::Kind::Empty}};
    bool known = false;
    for (const auto& [name, k] : kinds)
        if (kind == name) {
            f.kind = k;
            known = true;
        }
    if (!known)
        throw std::invalid_argument("fault '" + f.text + "': unknown kind '" + kind +
                                    "' (program, erase, bitflip, busy, wrong-id, empty)");
    const auto parts = split(f.text.substr(at + 1), ':');
    try {
        f.socket = parseSocket(parts[0]);
        if (f.kind == FaultSpec::Kind::WrongId) {
            // wrong-id@I[:BYTE]: which identifier byte reads wrong (default the device byte).
            if (parts.size() > 2) throw std::invalid_argument("wrong-id takes SOCKET[:BYTE]");
            f.column = parts.size() > 1 ? parseNumber(parts[1]) : 1;
            return f;
        }
        if (f.kind == FaultSpec::Kind::Empty) {
            if (parts.size() > 1) throw std::invalid_argument("empty takes the socket only");
            return f;
        }
        const std::size_t maxParts = f.kind == FaultSpec::Kind::BitFlip ? 4 : 3;
        if (parts.size() > maxParts) throw std::invalid_argument("too many fields");
        if (parts.size() > 1 && parts[1] != "*") f.block = parseBlock(parts[1]);
        if (parts.size() > 2 && parts[2] != "*") {
            f.page = parseNumber(parts[2]);
            if (*f.page >= kDevicePages) throw std::invalid_argument("page " + parts[2] + " is past the block");
        }
        if (f.kind == FaultSpec::Kind::Erase && f.page) throw std::invalid_argument("an erase fault takes no page");
        if (parts.size() > 3) {
            f.column = parseNumber(parts[3]);
            if (f.column >= kDevicePageBytes) throw std::invalid_argument("column " + parts[3] + " is past the page");
        }
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("fault '" + f.text + "': " + e.what());
    }
    return f;
}

namespace {

// The image source of a job, from a job file or the command line: the last one named holds.
void useImage(Job& job, const std::string& path, const std::string& where) {
    job.image = path;
    job.imageWhere = where;
    job.generateBlocks.reset();
}

void useGenerated(Job& job, const std::string& value) {
    job.generateBlocks = parseNumber(value);
    if (*job.generateBlocks == 0 || *job.generateBlocks > kDeviceBlocks)
        throw std::invalid_argument("generate takes 1 to " + std::to_string(kDeviceBlocks) + " blocks");
    job.image.clear();
}

}  // namespace

Job parseJobText(const std::string& text, const std::string& file) {
    Job job;
    job.source = file;
    const std::string where = file.empty() ? std::string("job") : file;
    std::istringstream in(text);
    std::string raw;
    unsigned lineNo = 0;
    bool sawOps = false;
    while (std::getline(in, raw)) {
        ++lineNo;
        // A comment starts with '#' at the line start or after blank space.
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.resize(i);
                break;
            }
        const std::string line = trim(raw);
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw JobError(where, lineNo, "expected 'KEY = VALUE', got '" + line + "'");
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        const auto space = key.find_first_of(" \t");
        const std::string word = lower(key.substr(0, space));
        const std::string arg = space == std::string::npos ? std::string() : trim(key.substr(space));
        try {
            if (word != "set" && word != "bad" && word != "random-bad" && !arg.empty())
                throw std::invalid_argument("'" + word + "' takes no argument before '='");
            if (word == "image") {
                if (value.empty()) throw std::invalid_argument("missing image file name");
                useImage(job, resolveImage(file, value), where + ":" + std::to_string(lineNo));
            } else if (word == "generate") {
                useGenerated(job, value);
            } else if (word == "ops") {
                job.ops = parseOps(value);
                sawOps = true;
            } else if (word == "sockets") {
                job.sockets = parseSockets(value);
            } else if (word == "bad") {
                if (arg.empty()) throw std::invalid_argument("expected 'bad SOCKET = BLOCK, ...'");
                job.bad[parseSocket(arg)] = parseBlockList(value);
            } else if (word == "random-bad") {
                if (arg.empty()) throw std::invalid_argument("expected 'random-bad SOCKET = COUNT'");
                job.randomBad[parseSocket(arg)] = parseRandomBad(value);
            } else if (word == "seed") {
                job.seed = parseNumber(value);
            } else if (word == "adapter") {
                job.adapter = parseNumber(value);
            } else if (word == "bad-mark") {
                job.badMark = parseSpareBytes(value);
            } else if (word == "fpga") {
                job.fpga = parseFpga(value);
            } else if (word == "fault") {
                job.faults.push_back(parseFault(value));
            } else if (word == "set") {
                if (arg.empty()) throw std::invalid_argument("expected 'set SETTING NAME = VALUE'");
                job.set(arg, value);
            } else if (word == "dump") {
                job.dumpDir = value.empty() ? value : resolveImage(file, value);
            } else {
                throw std::invalid_argument("unknown entry '" + word + "'");
            }
        } catch (const std::invalid_argument& e) {
            throw JobError(where, lineNo, e.what());
        }
    }
    if (!sawOps) job.ops = parseOps("powerup,idcheck,erase,blankcheck,program,verify,powerdown");
    return job;
}

Job loadJobFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw JobError(path, 0, "cannot read the job file");
    std::ostringstream ss;
    ss << f.rdbuf();
    return parseJobText(ss.str(), path);
}

Job parseCommandLine(const std::vector<std::string>& args) {
    // First pass: find the job file (the one argument that is not a flag or a flag's value).
    static const std::vector<std::string> withValue{"--image", "--generate", "--ops",  "--sockets", "--bad",
                                                    "--random-bad", "--seed", "--fault", "--set", "--dump",
                                                    "--adapter", "--bad-mark", "--fpga"};
    auto takesValue = [&](const std::string& a) {
        return std::find(withValue.begin(), withValue.end(), a) != withValue.end();
    };
    std::string jobFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) == 0 || a == "-h") {
            const std::string name = a.substr(0, a.find('='));
            if (!takesValue(name) && name != "--help" && name != "-h" && name != "--list-schemes" && name != "--quiet")
                throw JobError("command line", 0, "argument " + std::to_string(i + 1) + " '" + name +
                                                      "': unknown flag (see --help)");
            if (a.find('=') == std::string::npos && takesValue(a)) ++i;
            continue;
        }
        if (!jobFile.empty())
            throw JobError("command line", 0, "argument " + std::to_string(i + 1) + " '" + a +
                                                  "': only one job file can be given");
        jobFile = a;
    }
    Job job = jobFile.empty() ? Job{} : loadJobFile(jobFile);
    if (jobFile.empty()) job.ops = parseOps("powerup,idcheck,erase,blankcheck,program,verify,powerdown");

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        if (flag.rfind("--", 0) != 0 && flag != "-h") continue;
        std::string value;
        bool hasValue = false;
        if (const auto eq = flag.find('='); eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
            hasValue = true;
        }
        const std::string here = "argument " + std::to_string(i + 1) + " '" + flag + "'";
        if (takesValue(flag) && !hasValue) {
            if (i + 1 >= args.size()) throw JobError("command line", 0, here + ": missing value");
            value = args[++i];
        } else if (!takesValue(flag) && hasValue) {
            throw JobError("command line", 0, here + ": takes no value");
        }
        try {
            if (flag == "--help" || flag == "-h") {
                job.help = true;
            } else if (flag == "--list-schemes") {
                job.listSchemes = true;
            } else if (flag == "--quiet") {
                job.quiet = true;
            } else if (flag == "--image") {
                useImage(job, value, "command line");
            } else if (flag == "--generate") {
                useGenerated(job, value);
            } else if (flag == "--ops") {
                job.ops = parseOps(value);
            } else if (flag == "--sockets") {
                job.sockets = parseSockets(value);
            } else if (flag == "--bad") {
                auto [s, list] = socketPrefixed(value, "BLOCK,...");
                job.bad[s] = parseBlockList(list);
            } else if (flag == "--random-bad") {
                auto [s, n] = socketPrefixed(value, "COUNT");
                job.randomBad[s] = parseRandomBad(n);
            } else if (flag == "--seed") {
                job.seed = parseNumber(value);
            } else if (flag == "--adapter") {
                job.adapter = parseNumber(value);
            } else if (flag == "--bad-mark") {
                job.badMark = parseSpareBytes(value);
            } else if (flag == "--fpga") {
                job.fpga = parseFpga(value);
            } else if (flag == "--fault") {
                job.faults.push_back(parseFault(value));
            } else if (flag == "--set") {
                const auto eq = value.find('=');
                if (eq == std::string::npos || trim(value.substr(0, eq)).empty())
                    throw std::invalid_argument("expected NAME=VALUE, got '" + value + "'");
                job.set(trim(value.substr(0, eq)), trim(value.substr(eq + 1)));
            } else if (flag == "--dump") {
                job.dumpDir = value;
            } else {
                throw std::invalid_argument("unknown flag (see --help)");
            }
        } catch (const std::invalid_argument& e) {
            throw JobError("command line", 0, here + ": " + e.what());
        }
    }
    return job;
}

std::vector<std::uint32_t> parseSpareBytes(const std::string& list) {
    std::vector<std::uint32_t> bytes = parseNumberList(list);
    for (std::uint32_t b : bytes)
        if (b >= kDevicePageBytes - 2048)
            throw std::invalid_argument("spare byte " + std::to_string(b) + " is past the spare area (0 to 63)");
    return bytes;
}

FpgaKind parseFpga(const std::string& text) {
    const std::string t = trim(text);
    if (t == "standard") return {0x000C, 0};
    if (t == "accelerated") return {0xF116, 4};
    if (t == "quick-lance") return {0xF117, 2};
    const auto colon = t.find(':');
    const std::uint32_t version = parseNumber(t.substr(0, colon));
    const std::uint32_t revision = colon == std::string::npos ? 0 : parseNumber(t.substr(colon + 1));
    if (version > 0xFFFF || revision > 0xFF)
        throw std::invalid_argument("FPGA version above 0xFFFF or revision above 255: '" + t + "'");
    return {static_cast<std::uint16_t>(version), static_cast<std::uint8_t>(revision)};
}

std::string usage() {
    return R"(nandprog - run a job against the NAND algorithm on the simulated programmer

Usage: nandprog [JOBFILE] [FLAGS]

Without a job file and without --image/--generate it runs the built-in demo:
four sockets with different seeded factory bad blocks, a generated image,
the full job. Flags override the job file's entries.

Flags:
  --image FILE          the image to program (raw bytes, 2112 per page, 64 pages per block)
  --generate BLOCKS     program a generated image of BLOCKS blocks (from the seed)
  --ops LIST            operations, run in this order whatever the list's order:
                        powerup,idcheck,erase,blankcheck,program,verify,read,powerdown
                        (default: all but read)
  --sockets LIST        socket indexes 0 to 3 that hold a device (default 0,1,2,3; "none")
  --bad I:B1,B2,...     socket I's factory bad blocks
  --random-bad I:N      socket I gets N factory bad blocks drawn from the seed
  --seed N              seed for random bad blocks and generated images (default 1)
  --adapter N           another socket adapter than the device record names (the
                        device's strobe pins need one with the legacy control wiring)
  --bad-mark LIST       the spare bytes (0 to 63) at which factory bad blocks carry
                        their mark (default 0)
  --fpga KIND           the programmer's FPGA: standard (processor-driven cycles),
                        accelerated (the page sequencer), quick-lance (the sequencer and
                        image streaming; the default), or VERSION[:REVISION], e.g. 0xF111:6
  --fault KIND@I:BLOCK[:PAGE]
                        plant a fault in socket I's device (repeatable); BLOCK or PAGE
                        may be '*' (every one). Kinds:
                          program@I:B[:P]      program of that page (every page) fails
                          erase@I:B            erase of that block fails
                          bitflip@I:B:P[:COL]  reads of that page flip bit 0 of byte COL (0)
                          busy@I[:B[:P]]       the device (or that operation) never gets ready
                          wrong-id@I[:BYTE]    identifier byte BYTE (default 1) reads wrong
                          empty@I              no device in socket I (floating bus)
  --set NAME=VALUE      a host setting by its display name (repeatable),
                        e.g. --set "Bad block handling type=0"
  --dump DIR            write DIR/socketI.bin (every page: 2048 data bytes, then its 64
                        spare bytes) and DIR/socketI.bad (factory bad blocks, one per line)
  --quiet               leave out the event log lines
  --list-schemes        print the registered bad block schemes and exit
  --help                this text

Exit status: 0 every socket with a device passed, 1 a socket failed,
2 bad job file or arguments (the message names the file and line).

The job file format is described in the README.
)";
}

}  // namespace nandprog
