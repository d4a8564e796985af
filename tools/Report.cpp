#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "AlgorithmTypes.h"
#include "NandDevice.h"

namespace nandprog {

std::string blockMap(const sim::NandDevice& dev, const std::vector<std::uint32_t>& bad) {
    const auto& g = dev.config().geometry;
    std::string map(g.blocks, '.');
    for (std::uint32_t b = 0; b < g.blocks; ++b)
        if (!dev.blockErased(b)) map[b] = ':';
    // Bad marks are written last, so a bad block shows 'b' even when it holds data. Numbers past
    // the device are skipped, since they would index beyond the string.
    for (std::uint32_t b : dev.factoryBadBlocks())
        if (b < g.blocks) map[b] = 'b';
    for (std::uint32_t b : bad)
        if (b < g.blocks) map[b] = 'b';
    return map;
}

namespace {

std::string list(const std::vector<std::uint32_t>& v, std::size_t max = 16) {
    if (v.empty()) return "none";
    std::ostringstream s;
    for (std::size_t i = 0; i < v.size() && i < max; ++i) s << (i ? ", " : "") << v[i];
    if (v.size() > max) s << ", ... (" << v.size() << " in all)";
    return s.str();
}

std::string hex8(std::uint32_t v) {
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", v);
    return addr;
}

// JSON text of a string.
std::string js(const std::string& v) {
    std::string o = "\"";
    for (unsigned char c : v) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            o += buf;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

std::string jsList(const std::vector<std::uint32_t>& v) {
    std::string o = "[";
    for (std::size_t i = 0; i < v.size(); ++i) o += (i ? ", " : "") + std::to_string(v[i]);
    return o + "]";
}

std::string jsStrings(const std::vector<std::string>& v) {
    std::string o = "[";
    for (std::size_t i = 0; i < v.size(); ++i) o += (i ? ", " : "") + js(v[i]);
    return o + "]";
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", s);
    return buf;
}

// The one line of a socket's result after its name.
std::string socketLine(const SocketOutcome& so) {
    if (!so.fitted) return "no device";
    if (so.pass && !so.ran) return "did not run: " + (so.notRun.empty() ? std::string("no operation ran") : so.notRun);
    if (so.pass) return "PASS";
    std::string line = "FAIL in " + so.failedOp;
    if (so.hasAddress) {
        const std::string meaning = addressMeaning(so.reportOp, so.errorAddress, so.failedOp);
        line += " at address " + hex8(so.errorAddress);
        if (!meaning.empty()) line += " (" + meaning + ")";
    }
    if (!so.failure.empty()) line += ": " + so.failure;
    return line;
}

}  // namespace

std::string addressMeaning(int reportOp, std::uint32_t address, const std::string& runningOp) {
    const std::uint32_t block = address >> 12, low = address & 0xFFF;
    const std::string b = "block " + std::to_string(block);
    switch (reportOp) {
        case AlgorithmTypes::ERASE: return b;
        case AlgorithmTypes::BLANKCHECK:
        case AlgorithmTypes::VERIFY: return b + ", page plus word index " + std::to_string(low);
        case AlgorithmTypes::IDCHECK:
            if (address >= 0xED00 && address < 0xED10) return "extra identifier byte " + std::to_string(address - 0xED00);
            return address == 0 ? "the maker or device identifier" : std::string();
        case AlgorithmTypes::PROGRAM:
            if (address == 0) return "block 0, page 0, or the status of the operation's last page";
            return b + ", page " + std::to_string(low);
        case AlgorithmTypes::READ:
            // Power-up and power-down report a socket's device with address 0.
            if (runningOp == "powerup" || runningOp == "powerdown" || runningOp == "initialize") return {};
            return b + ", page " + std::to_string(low);
        default: return {};
    }
}

std::string failReason(const JobOutcome& out) {
    bool anyRan = false, anyFitted = false;
    for (const auto& so : out.sockets) {
        anyFitted = anyFitted || so.fitted;
        anyRan = anyRan || (so.fitted && so.ran);
    }
    if (!anyFitted) return "no socket holds a device";
    if (!anyRan) {
        for (const auto& so : out.sockets)
            if (so.fitted && !so.notRun.empty()) return "no socket ran an operation: " + so.notRun;
        if (!out.stopped.empty()) return "no socket ran an operation: " + out.stopped;
        return "no socket ran an operation";
    }
    if (!out.stopped.empty()) return out.stopped;
    // Every socket that failed, then every one that did not run: "sockets 2 and 3 failed".
    std::vector<unsigned> failed, idle;
    for (unsigned i = 0; i < out.sockets.size(); ++i)
        if (out.sockets[i].fitted && (!out.sockets[i].ran || !out.sockets[i].pass))
            (out.sockets[i].pass ? idle : failed).push_back(i);
    const auto named = [](const std::vector<unsigned>& v, const char* what) {
        std::string s = v.size() == 1 ? "socket " : "sockets ";
        for (std::size_t k = 0; k < v.size(); ++k)
            s += (k == 0 ? "" : k + 1 == v.size() ? " and " : ", ") + std::to_string(v[k]);
        return s + " " + what;
    };
    if (!failed.empty() || !idle.empty()) {
        std::string why = failed.empty() ? std::string() : named(failed, "failed");
        if (!idle.empty()) why += (why.empty() ? "" : ", ") + named(idle, "did not run");
        return why;
    }
    if (!out.errors.empty()) return "the algorithm raised an error";
    for (const auto& op : out.ops)
        if (op.result != 0) return op.name + " answered " + std::to_string(op.result);
    if (!out.dumpError.empty()) return "the dump failed";
    return {};
}

std::string resultWords(const OpOutcome& op) {
    if (op.result == 0) return "done";
    if (op.result < 0) return "ended by an error (below)";
    if (op.name == "idcheck") return "failed (a device's identifier)";
    const char* what = nullptr;
    switch (op.result) {
        case 1: what = "the host asked to stop"; break;
        case 2: what = "address phase failed"; break;
        case 3: what = "blank check failed"; break;
        case 6: what = "program failed"; break;
        case 10: what = "erase failed"; break;
        case 11: what = "verify failed"; break;
        case 12: what = "read failed"; break;
        default: break;
    }
    return "answered " + std::to_string(op.result) + (what ? std::string(" (") + what + ")" : std::string());
}

std::string formatSummary(const JobOutcome& out) {
    std::ostringstream s;
    s << "\n== Summary ==\n";
    if (!out.ops.empty()) {
        s << "operations:";
        for (const auto& op : out.ops) s << ' ' << op.name << ' ' << resultWords(op) << (&op == &out.ops.back() ? "" : ",");
        s << '\n';
    }
    for (unsigned i = 0; i < out.sockets.size(); ++i) {
        const SocketOutcome& so = out.sockets[i];
        s << "socket " << i << " (host socket " << hostSocketNumber(i) << "): " << socketLine(so) << '\n';
        if (!so.fitted) continue;
        s << "  factory bad blocks: " << list(so.factoryBad) << '\n';
        s << "  bad blocks found:   " << list(so.badFound) << '\n';
        s << "  pages programmed:   " << so.pagesProgrammed << '\n';
        if (so.placedKnown) {
            const std::uint64_t out_ = so.imageDataPages - so.imagePagesPlaced;
            s << "  image pages placed: " << so.imagePagesPlaced << " of the image's " << so.imageDataPages
              << " with data" << (out_ ? " (the scheme left out " + std::to_string(out_) + ")" : std::string())
              << '\n';
        }
        if (!so.blockMap.empty()) {
            s << "  block map ('.' erased, ':' programmed, 'b' bad):\n";
            for (std::size_t b = 0; b < so.blockMap.size(); b += 64) {
                char head[32];
                std::snprintf(head, sizeof head, "  %5zu ", b);
                s << head << so.blockMap.substr(b, 64) << '\n';
            }
        }
    }
    for (const auto& e : out.errors) s << "error: " << e << '\n';
    for (const auto& h : out.hazards) s << "NAND hazard: " << h << '\n';
    for (const auto& w : out.warnings) s << "warning: " << w << '\n';
    s << "data path: " << (out.path.empty() ? std::string("not reached (no device operation ran)") : out.path) << '\n';
    if (!out.stopped.empty()) s << "job stopped: " << out.stopped << '\n';
    if (!out.dumpError.empty()) s << "dump: " << out.dumpError << '\n';
    s << "device time per operation:";
    for (const auto& op : out.ops) {
        char t[96];
        std::snprintf(t, sizeof t, " %s %.3f s", op.name.c_str(), double(op.deviceNs) / 1e9);
        const std::string how = op.path.empty() || op.note.empty() ? op.path + op.note : op.path + "; " + op.note;
        s << t << (how.empty() ? "" : " (" + how + ")") << (&op == &out.ops.back() ? "" : ",");
    }
    s << '\n';
    char times[128];
    std::snprintf(times, sizeof times, "device time %.3f s, host time %.3f s\n", double(out.deviceNs) / 1e9,
                  out.hostSeconds);
    s << times;
    const std::string why = failReason(out);
    s << "result: " << (why.empty() ? "PASS" : "FAIL (" + why + ")") << '\n';
    return s.str();
}

std::string formatJson(const JobOutcome& out) {
    std::ostringstream s;
    const std::string why = failReason(out);
    s << "{\n  \"result\": " << js(why.empty() ? "PASS" : "FAIL") << ",\n  \"reason\": " << js(why)
      << ",\n  \"host_seconds\": " << seconds(out.hostSeconds)
      << ",\n  \"device_seconds\": " << seconds(double(out.deviceNs) / 1e9) << ",\n  \"path\": " << js(out.path)
      << ",\n  \"operations\": [";
    for (std::size_t k = 0; k < out.ops.size(); ++k) {
        const OpOutcome& op = out.ops[k];
        s << (k ? "," : "") << "\n    {\"name\": " << js(op.name) << ", \"result\": " << op.result
          << ", \"device_seconds\": " << seconds(double(op.deviceNs) / 1e9) << ", \"path\": " << js(op.path)
          << ", \"sockets\": " << unsigned(op.sockets);
        if (!op.note.empty()) s << ", \"note\": " << js(op.note);
        s << "}";
    }
    s << "\n  ],\n  \"sockets\": [";
    for (unsigned i = 0; i < out.sockets.size(); ++i) {
        const SocketOutcome& so = out.sockets[i];
        const char* result = !so.fitted ? "no device" : !so.pass ? "FAIL" : !so.ran ? "not run" : "PASS";
        s << (i ? "," : "") << "\n    {\"index\": " << i << ", \"host_socket\": " << hostSocketNumber(i)
          << ", \"result\": " << js(result) << ", \"summary\": " << js(socketLine(so));
        if (so.fitted && so.pass && !so.ran) s << ", \"not_run\": " << js(so.notRun);
        if (so.fitted && !so.pass) {
            s << ", \"failed_operation\": " << js(so.failedOp);
            if (so.hasAddress)
                s << ", \"address\": " << so.errorAddress << ", \"address_meaning\": "
                  << js(addressMeaning(so.reportOp, so.errorAddress, so.failedOp));
            if (!so.failure.empty()) s << ", \"failure\": " << js(so.failure);
        }
        if (so.fitted)
            s << ", \"factory_bad\": " << jsList(so.factoryBad) << ", \"bad_found\": " << jsList(so.badFound)
              << ", \"pages_programmed\": " << so.pagesProgrammed;
        if (so.fitted && so.placedKnown)
            s << ", \"image_data_pages\": " << so.imageDataPages << ", \"image_pages_placed\": " << so.imagePagesPlaced
              << ", \"image_pages_left_out\": " << so.imageDataPages - so.imagePagesPlaced;
        s << "}";
    }
    s << "\n  ],\n  \"errors\": " << jsStrings(out.errors) << ",\n  \"hazards\": " << jsStrings(out.hazards)
      << ",\n  \"warnings\": " << jsStrings(out.warnings) << ",\n  \"stopped\": " << js(out.stopped)
      << ",\n  \"dump_error\": " << js(out.dumpError) << "\n}\n";
    return s.str();
}

int exitCode(const JobOutcome& out) { return failReason(out).empty() ? 0 : 1; }

}  // namespace nandprog
