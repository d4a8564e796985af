#include "Job.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Settings.h"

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
        case FaultSpec::Kind::Stop: return "stop";
    }
    return "?";
}

JobError::JobError(std::string file, unsigned line, const std::string& problem)
    : std::runtime_error(file + (line ? ":" + std::to_string(line) : std::string()) + ": " + problem),
      m_file(std::move(file)),
      m_line(line),
      m_problem(problem) {}

namespace {

void put(std::vector<std::pair<std::string, std::string>>& list, const std::string& name, const std::string& value) {
    for (auto& kv : list)
        if (kv.first == name) {
            kv.second = value;
            return;
        }
    list.emplace_back(name, value);
}

void drop(std::vector<std::pair<std::string, std::string>>& list, const std::string& name) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& kv) { return kv.first == name; }), list.end());
}

std::optional<std::string> find(const std::vector<std::pair<std::string, std::string>>& list, const std::string& name) {
    for (const auto& kv : list)
        if (kv.first == name) return kv.second;
    return std::nullopt;
}

}  // namespace

void Job::set(const std::string& name, const std::string& value) {
    drop(texts, name);
    put(settings, name, value);
}

std::optional<std::string> Job::setting(const std::string& name) const { return find(settings, name); }

void Job::setText(const std::string& name, const std::string& value) {
    drop(settings, name);
    put(texts, name, value);
}

std::optional<std::string> Job::text(const std::string& name) const { return find(texts, name); }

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

SettingValue parseSettingValue(const std::string& written) {
    const std::string t = trim(written);
    SettingValue v;
    if (t.empty() || t[0] != '"') {
        try {
            parseNumber(t);
            v.value = t;
        } catch (const std::invalid_argument&) {
            v.isText = true;  // an unquoted text: as written, its outer blanks left out
            v.value = t;
        }
        return v;
    }
    v.isText = true;
    std::size_t i = 1;
    for (;; ++i) {
        if (i >= t.size()) throw std::invalid_argument("the text " + t + " has no closing quote");
        const char c = t[i];
        if (c == '"') break;
        if (c != '\\') {
            v.value += c;
            continue;
        }
        if (++i >= t.size()) throw std::invalid_argument("the text " + t + " has no closing quote");
        const char e = t[i];
        if (e == '"' || e == '\\') {
            v.value += e;
        } else if (e == 'x' && i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
            const int byte = std::stoi(t.substr(i + 1, 2), nullptr, 16);
            if (byte == 0) throw std::invalid_argument("a text cannot hold a zero byte (\\x00)");
            v.value += static_cast<char>(byte);
            i += 2;
        } else {
            throw std::invalid_argument(std::string("unknown escape '\\") + e + "' in the text (\\\", \\\\ or \\xHH)");
        }
    }
    if (i + 1 != t.size()) throw std::invalid_argument("text after the closing quote of " + t.substr(0, i + 1));
    return v;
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
        {"wrong-id", FaultSpec::Kind::WrongId}, {"empty", FaultSpec::Kind::Empty}, {"stop", FaultSpec::Kind::Stop}};
    bool known = false;
    for (const auto& [name, k] : kinds)
        if (kind == name) {
            f.kind = k;
            known = true;
        }
    if (!known)
        throw std::invalid_argument("fault '" + f.text + "': unknown kind '" + kind +
                                    "' (program, erase, bitflip, busy, wrong-id, empty, stop)");
    const auto parts = split(f.text.substr(at + 1), ':');
    try {
        if (f.kind == FaultSpec::Kind::Stop) {
            // stop@N: the operator's stop request, answered at the host's N+1-th check.
            if (parts.size() != 1) throw std::invalid_argument("stop takes the number of host checks only");
            f.column = parseNumber(parts[0]);
            return f;
        }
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
        const std::size_t maxParts = f.kind == FaultSpec::Kind::BitFlip ? 5 : 3;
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
        if (parts.size() > 4) {
            f.bits = parseNumber(parts[4]);
            if (f.bits == 0 || f.bits > 8 * (kDevicePageBytes - f.column))
                throw std::invalid_argument("bits " + parts[4] + ": 1 up to the bits from the column to the page end");
        }
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("fault '" + f.text + "': " + e.what());
    }
    return f;
}

namespace {

// A text from the job quoted in a message: at most its first 60 characters.
std::string clip(const std::string& text) {
    constexpr std::size_t kMax = 60;
    if (text.size() <= kMax) return "'" + text + "'";
    return "'" + text.substr(0, kMax) + "...'";
}

// The image source of a job, from a job file or the command line: the last one named holds.
void useImage(Job& job, const std::string& path, const std::string& where) {
    if (path.empty()) throw std::invalid_argument("missing image file name");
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

std::uint8_t needSockets(const std::string& list) {
    const std::uint8_t mask = parseSockets(list);
    if (mask == 0) throw std::invalid_argument("a job needs at least one socket with a device");
    return mask;
}

bool parseYesNo(const std::string& value) {
    const std::string v = lower(trim(value));
    if (v == "yes" || v == "1" || v == "on" || v == "true") return true;
    if (v == "no" || v == "0" || v == "off" || v == "false") return false;
    throw std::invalid_argument("expected yes or no, got " + clip(value));
}

// "FIRST:COUNT" of a dump's blocks.
void parseDumpBlocks(Job& job, const std::string& value) {
    const auto colon = value.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("expected FIRST:COUNT, got " + clip(value));
    const std::uint32_t first = parseNumber(value.substr(0, colon));
    const std::uint32_t count = parseNumber(value.substr(colon + 1));
    if (first >= kDeviceBlocks || count == 0 || count > kDeviceBlocks - first)
        throw std::invalid_argument("blocks " + clip(value) + " are not within the device's " +
                                    std::to_string(kDeviceBlocks) + " blocks");
    job.dumpFirstBlock = first;
    job.dumpBlockCount = count;
}

double parseRate(const std::string& value) {
    const std::string t = trim(value);
    std::size_t used = 0;
    double p = -1;
    try {
        p = std::stod(t, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (t.empty() || used != t.size() || !(p >= 0 && p <= 1))
        throw std::invalid_argument("a flip rate is a probability from 0 to 1, got " + clip(value));
    return p;
}


// The parts of a job that the file and the flags both give, by entry name (the
// flag without its dashes). False when `word` is not one of them.
bool applyEntry(Job& job, const std::string& word, const std::string& value, const std::string& where) {
    if (word == "image") {
        useImage(job, value, where);
    } else if (word == "generate") {
        useGenerated(job, value);
    } else if (word == "ops") {
        job.ops = parseOps(value);
    } else if (word == "sockets") {
        job.sockets = needSockets(value);
    } else if (word == "seed") {
        job.seed = parseNumber(value);
    } else if (word == "adapter") {
        job.adapter = parseNumber(value);
    } else if (word == "fault") {
        FaultSpec f = parseFault(value);
        if (f.kind == FaultSpec::Kind::Stop)
            job.stopAfter = f.column;
        else
            job.faults.push_back(f);
    } else if (word == "oob") {
        job.dataOnly = !parseYesNo(value);
    } else if (word == "pad") {
        job.pad = parseYesNo(value);
    } else if (word == "dump-sockets") {
        job.dumpSockets = needSockets(value);
    } else if (word == "load-sockets") {
        job.loadSockets = needSockets(value);
    } else if (word == "dump-blocks") {
        parseDumpBlocks(job, value);
    } else if (word == "flip-rate") {
        job.flipRate = parseRate(value);
    } else if (word == "wear") {
        job.wear = parseNumber(value);
    } else if (word == "bad-mark") {
        job.badMark = parseSpareBytes(value);
    } else if (word == "bad-form") {
        job.badZeroPages = parseBadForm(value);
    } else if (word == "fpga") {
        job.fpga = parseFpga(value);
    } else {
        return false;
    }
    return true;
}

// Entries that a job gives once; "image" and "generate" are one choice.
std::string onceKey(const std::string& word, const std::string& arg) {
    if (word == "image" || word == "generate") return "image";
    if (word == "fault") return {};
    if (word == "bad" || word == "random-bad") {
        try {
            return word + " " + std::to_string(parseNumber(arg));
        } catch (const std::invalid_argument&) {
            return word + " " + arg;
        }
    }
    if (word == "set") return "set " + arg;
    return word;
}

}  // namespace

void setJobSetting(Job& job, const std::string& name, const std::string& written) {
    if (name.empty()) throw std::invalid_argument("a setting needs a name");
    const SettingValue v = parseSettingValue(written);
    const std::optional<SettingKind> kind = knownSettingKind(name);
    if (!v.isText) {
        if (kind == SettingKind::Text)
            throw std::invalid_argument("setting " + clip(name) + " is read as a text: give it in quotes (\"" +
                                        v.value + "\")");
        job.set(name, v.value);
        return;
    }
    if (kind == SettingKind::Number)
        throw std::invalid_argument("setting " + clip(name) + " is read as a number: " + clip(trim(written)) +
                                    " is not a number (decimal or 0x hexadecimal, 0 to 0xFFFFFFFF)");
    std::size_t most = kMaxTextBytes;
    for (const auto& t : textSettings())
        if (name == t.name) most = t.maxBytes;
    if (v.value.size() > most)
        throw std::invalid_argument("setting " + clip(name) + ": the text is " + std::to_string(v.value.size()) +
                                    " bytes, longer than the " + std::to_string(most) + " it takes");
    job.setText(name, v.value);
}

Job parseJobText(const std::string& textIn, const std::string& file) {
    Job job;
    job.source = file;
    const std::string where = file.empty() ? std::string("job") : file;
    // A byte-order mark that an editor put in front of the text is no part of it.
    const std::string text = textIn.rfind("\xEF\xBB\xBF", 0) == 0 ? textIn.substr(3) : textIn;
    std::istringstream in(text);
    std::string raw;
    unsigned lineNo = 0;
    bool sawOps = false;
    std::map<std::string, std::pair<unsigned, std::string>> seen;  // once-only entry -> line, as written
    while (std::getline(in, raw)) {
        ++lineNo;
        // A comment starts with '#' at the line start or after blank space, but
        // not within a quoted text of the value.
        bool quoted = false, inValue = false;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (inValue && raw[i] == '"') quoted = !quoted;
            else if (quoted && raw[i] == '\\') ++i;  // an escaped character, a quote among them
            else if (raw[i] == '=') inValue = true;
            else if (!quoted && raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.resize(i);
                break;
            }
        }
        const std::string line = trim(raw);
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw JobError(where, lineNo, "expected 'KEY = VALUE', got " + clip(line));
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        const auto space = key.find_first_of(" \t");
        const std::string word = lower(key.substr(0, space));
        const std::string arg = space == std::string::npos ? std::string() : trim(key.substr(space));
        try {
            if (word != "set" && word != "bad" && word != "random-bad" && !arg.empty())
                throw std::invalid_argument(clip(word) + " takes no argument before '='");
            if (const std::string once = onceKey(word, arg); !once.empty()) {
                auto [it, fresh] = seen.emplace(once, std::make_pair(lineNo, word));
                if (!fresh)
                    throw std::invalid_argument(clip(word) + " given again (" + clip(it->second.second) +
                                                " at line " + std::to_string(it->second.first) + ")");
            }
            if (word == "ops") sawOps = true;
            if (applyEntry(job, word, value, where + ":" + std::to_string(lineNo))) {
                if (word == "image") job.image = resolveImage(file, value);
            } else if (word == "bad") {
                if (arg.empty()) throw std::invalid_argument("expected 'bad SOCKET = BLOCK, ...'");
                job.bad[parseSocket(arg)] = parseBlockList(value);
            } else if (word == "random-bad") {
                if (arg.empty()) throw std::invalid_argument("expected 'random-bad SOCKET = COUNT'");
                job.randomBad[parseSocket(arg)] = parseRandomBad(value);
            } else if (word == "set") {
                if (arg.empty()) throw std::invalid_argument("expected 'set SETTING NAME = VALUE'");
                setJobSetting(job, arg, value);
            } else if (word == "dump" || word == "load") {
                if (value.empty()) throw std::invalid_argument("missing folder name");
                (word == "dump" ? job.dumpDir : job.loadDir) = resolveImage(file, value);
            } else {
                throw std::invalid_argument("unknown entry " + clip(word));
            }
        } catch (const std::invalid_argument& e) {
            throw JobError(where, lineNo, e.what());
        }
    }
    if (!sawOps) job.ops = parseOps("idcheck,erase,blankcheck,program,verify");
    return job;
}

Job loadJobFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw JobError(path, 0, "is a folder, not a job file");
    std::ifstream f(path, std::ios::binary);
    if (!f) throw JobError(path, 0, "cannot read the job file");
    std::ostringstream ss;
    ss << f.rdbuf();
    return parseJobText(ss.str(), path);
}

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

std::vector<std::uint32_t> parseSpareBytes(const std::string& list) {
    std::vector<std::uint32_t> bytes = parseNumberList(list);
    for (std::uint32_t b : bytes)
        if (b >= kDevicePageBytes - 2048)
            throw std::invalid_argument("spare byte " + std::to_string(b) + " is past the spare area (0 to 63)");
    return bytes;
}

bool parseBadForm(const std::string& text) {
    const std::string t = trim(text);
    if (t == "mark") return false;
    if (t == "zero-pages") return true;
    throw std::invalid_argument("bad block form '" + t + "' is neither 'mark' nor 'zero-pages'");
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
