// Faults planted in a job's devices: how the job names them, and what the
// simulated devices do for them.
#include "Faults.h"

#include <algorithm>

#include "JobText.h"

namespace nandprog {

using namespace jobtext;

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
            // The maker and device bytes and at most ten extra bytes are ever read.
            if (f.column > 11)
                throw std::invalid_argument("identifier byte " + parts[1] +
                                            " is never read (the engine reads bytes 0 to 11 at most)");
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

sim::NandFault toDeviceFault(const FaultSpec& f, const sim::NandConfig& cfg) {
    sim::NandFault d;
    d.block = f.block.value_or(sim::NandFault::kAny);
    d.page = f.page.value_or(sim::NandFault::kAny);
    d.column = f.column;
    switch (f.kind) {
        case FaultSpec::Kind::Program: d.kind = sim::NandFault::Kind::ProgramFail; break;
        case FaultSpec::Kind::Erase: d.kind = sim::NandFault::Kind::EraseFail; break;
        case FaultSpec::Kind::BitFlip:
            d.kind = sim::NandFault::Kind::BitFlip;
            d.bits = static_cast<std::uint16_t>((1u << std::min<std::uint32_t>(f.bits, 8)) - 1);
            break;
        case FaultSpec::Kind::Busy: d.kind = sim::NandFault::Kind::NeverReady; break;
        case FaultSpec::Kind::WrongId: {
            d.kind = sim::NandFault::Kind::WrongId;
            const auto& ids = cfg.idBytes;
            d.bits = static_cast<std::uint16_t>((ids.empty() ? 0 : ids[f.column % ids.size()]) ^ 0x01);
            break;
        }
        case FaultSpec::Kind::Empty:
        case FaultSpec::Kind::Stop: break;
    }
    return d;
}

}  // namespace

std::vector<sim::NandFault> toDeviceFaults(const FaultSpec& f, const sim::NandConfig& cfg) {
    if (f.kind == FaultSpec::Kind::Empty || f.kind == FaultSpec::Kind::Stop) return {};
    std::vector<sim::NandFault> out{toDeviceFault(f, cfg)};
    if (f.kind != FaultSpec::Kind::BitFlip) return out;
    for (std::uint32_t left = f.bits > 8 ? f.bits - 8 : 0, col = f.column + 1; left > 0; ++col) {
        sim::NandFault more = out.front();
        more.column = col;
        more.bits = static_cast<std::uint16_t>((1u << std::min<std::uint32_t>(left, 8)) - 1);
        out.push_back(more);
        left -= std::min<std::uint32_t>(left, 8);
    }
    return out;
}

}  // namespace nandprog
