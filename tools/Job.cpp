// A job's values and the parsers of the values that the job file and the
// command line share.
#include "Job.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "JobText.h"
#include "Settings.h"

namespace nandprog {

namespace jobtext {

// Blank text comes back empty, since the second loop stops where the first one ended. The casts
// matter because std::isspace is undefined for negative char values.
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

// Gives one field more than there are separators, each trimmed: "a,,b" yields three with an empty
// middle one, and empty text yields one empty field. The result therefore has at least one
// element, which parseFault relies on when it reads parts[0]. Rejecting empty fields is left to
// the callers.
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

// The limit of 3 also keeps the shift in parseSockets within the four socket bits. A minus sign is
// already refused by parseNumber.
unsigned parseSocket(const std::string& s) {
    const std::uint32_t v = parseNumber(s);
    if (v > 3) throw std::invalid_argument("socket " + s + " is not an index 0 to 3");
    return v;
}

// Blocks count from 0, so 1023 is the last one accepted.
std::uint32_t parseBlock(const std::string& s) {
    const std::uint32_t v = parseNumber(s);
    if (v >= kDeviceBlocks)
        throw std::invalid_argument("block " + s + " is past the device (" + std::to_string(kDeviceBlocks) + " blocks)");
    return v;
}

// "I:REST" -> (socket, REST)
std::pair<unsigned, std::string> socketPrefixed(const std::string& spec, const char* what) {
    // Only the first colon separates, so "1:5,9" gives socket 1 and "5,9", and whatever follows
    // stays whole for the caller to parse.
    const auto colon = spec.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument(std::string("expected SOCKET:") + what + ", got '" + spec + "'");
    return {parseSocket(trim(spec.substr(0, colon))), trim(spec.substr(colon + 1))};
}

// A blank list is valid and means no bad blocks, but an empty entry between commas is an error.
// The result is sorted and free of duplicates, so "9,3,9" becomes 3, 9.
std::vector<std::uint32_t> parseBlockList(const std::string& list) {
    std::vector<std::uint32_t> out;
    if (trim(list).empty()) return out;
    for (const auto& item : split(list, ',')) {
        if (item.empty()) throw std::invalid_argument("empty entry in the list '" + list + "'");
        out.push_back(parseBlock(item));
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::uint32_t parseRandomBad(const std::string& s) {
    const std::uint32_t n = parseNumber(s);
    if (n > kDeviceBlocks) throw std::invalid_argument("more bad blocks than the device has: " + s);
    return n;
}

std::string resolvePath(const std::string& file, const std::string& path) {
    if (file.empty() || path.empty()) return path;
    std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (std::filesystem::path(file).parent_path() / p).lexically_normal().string();
}

std::string clip(const std::string& text) {
    constexpr std::size_t kMax = 60;
    if (text.size() <= kMax) return "'" + text + "'";
    return "'" + text.substr(0, kMax) + "...'";
}

}  // namespace jobtext

using namespace jobtext;

// parseOps matches user input against these names, so changing one changes what job files and
// --ops accept. They have to stay lower case, because the input is lowered before the comparison.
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

// The order here is the order in which parseOps emits operations, and an operation missing from
// this list could not be selected by name.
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

// Accepts unsigned decimal, or hex after 0x, up to 0xFFFFFFFF. A leading zero does not mean octal,
// so "010" is ten. Signs, inner blanks and trailing text are refused, as is a bare "0x", which is
// too short for the prefix test and fails on its 'x' as a decimal digit.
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
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit value cannot wrap however long the text is.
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

// Keeps order and duplicates. A blank list throws, because split hands over one empty field and
// parseNumber refuses it.
std::vector<std::uint32_t> parseNumberList(const std::string& list) {
    std::vector<std::uint32_t> out;
    for (const auto& item : split(list, ',')) out.push_back(parseNumber(item));
    return out;
}

// Marks the named operations first and then collects them by walking allOps, which gives canonical
// order without duplicates: "verify,program,program" becomes program, verify. Names match in any
// case, and "identify" or "id" also select idcheck.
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

// Builds a bit mask, so "0,2" gives 1 | 4 = 5 and a repeated index changes nothing. The word
// "none" counts only when it is the whole list; a blank list is an error.
std::uint8_t parseSockets(const std::string& list) {
    std::uint8_t mask = 0;
    if (lower(trim(list)) == "none") return 0;
    for (const auto& item : split(list, ',')) mask |= static_cast<std::uint8_t>(1u << parseSocket(item));
    return mask;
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

namespace {

// The image source of a job, from a job file or the command line: the last one named holds.
void useImage(Job& job, const std::string& path, const std::string& where) {
    if (path.empty()) throw std::invalid_argument("missing image file name");
    job.image = path;
    job.imageWhere = where;
    job.generateBlocks.reset();
}

void useGenerated(Job& job, const std::string& value) {
    // Stored before the range check; when the check throws, the error ends the parse, so no caller
    // receives a job holding the bad count.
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

}  // namespace

namespace jobtext {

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

}  // namespace jobtext

}  // namespace nandprog
