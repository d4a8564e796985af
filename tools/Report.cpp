#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "NandDevice.h"

namespace nandprog {

std::string blockMap(const sim::NandDevice& dev, const std::vector<std::uint32_t>& bad) {
    const auto& g = dev.config().geometry;
    std::string map(g.blocks, '.');
    for (std::uint32_t b = 0; b < g.blocks; ++b)
        if (!dev.blockErased(b)) map[b] = ':';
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

}  // namespace

std::string formatSummary(const JobOutcome& out) {
    std::ostringstream s;
    s << "\n== Summary ==\n";
    if (!out.opResults.empty()) {
        s << "operations:";
        for (const auto& [name, rc] : out.opResults) s << ' ' << name << '=' << rc;
        s << '\n';
    }
    for (unsigned i = 0; i < out.sockets.size(); ++i) {
        const SocketOutcome& so = out.sockets[i];
        s << "socket " << i << " (host socket " << hostSocketNumber(i) << "): ";
        if (!so.fitted) {
            s << "no device\n";
            continue;
        }
        if (so.pass) {
            s << "PASS\n";
        } else {
            char addr[16];
            std::snprintf(addr, sizeof addr, "0x%08X", so.errorAddress);
            s << "FAIL in " << so.failedOp << " at address " << addr << " (block " << (so.errorAddress >> 12)
              << ", page " << (so.errorAddress & 0xFFF) << ")\n";
        }
        s << "  factory bad blocks: " << list(so.factoryBad) << '\n';
        s << "  bad blocks found:   " << list(so.badFound) << '\n';
        s << "  pages programmed:   " << so.pagesProgrammed << '\n';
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
    if (!out.path.empty()) s << "data path: " << out.path << '\n';
    if (!out.opDeviceNs.empty()) {
        s << "device time per operation:";
        for (const auto& [name, ns] : out.opDeviceNs) {
            char t[64];
            std::snprintf(t, sizeof t, " %s %.3f s", name.c_str(), double(ns) / 1e9);
            s << t;
        }
        s << '\n';
    }
    char times[128];
    std::snprintf(times, sizeof times, "device time %.3f s, host time %.3f s\n", double(out.deviceNs) / 1e9,
                  out.hostSeconds);
    s << times;
    s << "result: " << (exitCode(out) == 0 ? "PASS" : "FAIL") << '\n';
    return s.str();
}

int exitCode(const JobOutcome& out) {
    bool any = false;
    for (const auto& so : out.sockets) {
        if (!so.fitted) continue;
        any = true;
        if (!so.pass) return 1;
    }
    if (!out.errors.empty()) return 1;
    for (const auto& [name, rc] : out.opResults)
        if (rc != 0) return 1;
    (void)any;
    return 0;
}

void dumpSocket(const sim::NandDevice& dev, const std::string& dir, unsigned index) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error(dir + ": cannot create the folder: " + ec.message());
    const auto& g = dev.config().geometry;
    const std::string bin = (std::filesystem::path(dir) / ("socket" + std::to_string(index) + ".bin")).string();
    const std::string bad = (std::filesystem::path(dir) / ("socket" + std::to_string(index) + ".bad")).string();
    {
        std::ofstream f(bin, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error(bin + ": cannot write");
        for (std::uint32_t b = 0; b < g.blocks; ++b)
            for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) {
                const auto bytes = dev.pageBytes(b, p);
                f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
        if (!f) throw std::runtime_error(bin + ": write failed");
    }
    std::ofstream f(bad, std::ios::trunc);
    if (!f) throw std::runtime_error(bad + ": cannot write");
    auto blocks = dev.factoryBadBlocks();
    std::sort(blocks.begin(), blocks.end());
    for (std::uint32_t b : blocks) f << b << '\n';
    if (!f) throw std::runtime_error(bad + ": write failed");
}

std::vector<std::uint32_t> drawBadBlocks(std::uint32_t seed, unsigned index, std::uint32_t count,
                                         std::uint32_t blocks) {
    std::mt19937 rng(seed * 2654435761u + index * 40503u + 17u);
    std::set<std::uint32_t> picked;
    const std::uint32_t n = std::min(count, blocks > 0 ? blocks - 1 : 0);
    std::uniform_int_distribution<std::uint32_t> dist(1, blocks - 1);
    while (picked.size() < n) picked.insert(dist(rng));
    return {picked.begin(), picked.end()};
}

std::vector<std::uint8_t> generateImage(std::uint32_t blocks, std::uint32_t seed, std::uint32_t pagesPerBlock,
                                        std::uint32_t mainBytes, std::uint32_t spareBytes) {
    const std::size_t pageBytes = std::size_t(mainBytes) + spareBytes;
    std::vector<std::uint8_t> img(std::size_t(blocks) * pagesPerBlock * pageBytes, 0xFF);
    std::mt19937 rng(seed);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t used = (b % 4 == 3) ? pagesPerBlock - 3 : pagesPerBlock;
        for (std::uint32_t p = 0; p < used; ++p) {
            std::uint8_t* page = img.data() + (std::size_t(b) * pagesPerBlock + p) * pageBytes;
            for (std::uint32_t k = 0; k < mainBytes; k += 4) {
                const std::uint32_t r = rng();
                for (std::uint32_t j = 0; j < 4 && k + j < mainBytes; ++j) page[k + j] = static_cast<std::uint8_t>(r >> (8 * j));
            }
        }
    }
    return img;
}

}  // namespace nandprog
