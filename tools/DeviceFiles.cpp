#include "DeviceFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "JobText.h"
#include "NandDevice.h"

namespace nandprog {

namespace {

constexpr std::uint32_t kPageBytes = kDevicePageBytes;
constexpr std::uint32_t kMainBytes = 2048;
constexpr std::uint32_t kBlockBytes = kDevicePages * kPageBytes;

}  // namespace

std::shared_ptr<std::vector<std::uint8_t>> loadImage(const Job& job) {
    if (job.generateBlocks) return std::make_shared<std::vector<std::uint8_t>>(generateImage(*job.generateBlocks, job.seed));
    if (job.image.empty()) return std::make_shared<std::vector<std::uint8_t>>();
    const std::string where = job.imageWhere.empty() ? std::string("command line") : job.imageWhere;
    const std::string name = "the image '" + job.image + "'";
    std::error_code ec;
    if (std::filesystem::is_directory(job.image, ec)) throw JobError(where, 0, name + " is a folder");
    const std::uint64_t size = std::filesystem::file_size(job.image, ec);
    if (ec) throw JobError(where, 0, "cannot read " + name);
    std::ifstream f(job.image, std::ios::binary);
    if (!f) throw JobError(where, 0, "cannot read " + name);
    return readImage(f, size, job.dataOnly, job.pad, name, where);
}

std::shared_ptr<std::vector<std::uint8_t>> readImage(std::istream& f, std::uint64_t size, bool dataOnly, bool pad,
                                                     const std::string& name, const std::string& where) {
    if (size == 0) throw JobError(where, 0, name + " is empty");
    // The file's pages: with their spare areas, or data only (nandwrite's default).
    const std::uint64_t filePage = dataOnly ? kMainBytes : kPageBytes;
    if (size % filePage != 0 && !pad)
        throw JobError(where, 0, name + " is " + std::to_string(size) + " bytes, not a whole number of " +
                                     std::to_string(filePage) + "-byte pages (--pad fills the last one with 0xFF)");
    const std::uint64_t pages = (size + filePage - 1) / filePage;
    if (pages > std::uint64_t(kDeviceBlocks) * kDevicePages)
        throw JobError(where, 0, name + " is larger than the device (" + std::to_string(pages) + " pages of " +
                                     std::to_string(filePage) + " bytes, the device has " +
                                     std::to_string(kDeviceBlocks * kDevicePages) + ")");
    // A short last block is filled with erased pages.
    const std::uint64_t blocks = (pages + kDevicePages - 1) / kDevicePages;
    auto img = std::make_shared<std::vector<std::uint8_t>>(blocks * kBlockBytes, 0xFF);
    std::uint64_t got = 0;
    if (!dataOnly) {
        f.read(reinterpret_cast<char*>(img->data()), static_cast<std::streamsize>(size));
        got = static_cast<std::uint64_t>(f.gcount());
    } else {
        for (std::uint64_t p = 0; p < pages && f; ++p) {
            const std::uint64_t want = std::min<std::uint64_t>(kMainBytes, size - p * kMainBytes);
            f.read(reinterpret_cast<char*>(img->data() + p * kPageBytes), static_cast<std::streamsize>(want));
            got += static_cast<std::uint64_t>(f.gcount());
        }
    }
    // A file that shrank after its size was taken, or that cannot be read, is no image.
    if (f.bad() || got != size)
        throw JobError(where, 0, "cannot read " + name + " (" + std::to_string(got) + " of its " +
                                     std::to_string(size) + " bytes read)");
    return img;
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

void checkFolders(const Job& job) {
    std::error_code ec;
    if (!job.dumpDir.empty()) {
        if (std::filesystem::exists(job.dumpDir, ec) && !std::filesystem::is_directory(job.dumpDir, ec))
            throw JobError("dump", 0, "'" + job.dumpDir + "' exists and is not a folder");
        std::filesystem::create_directories(job.dumpDir, ec);
        if (ec) throw JobError("dump", 0, "cannot create the folder '" + job.dumpDir + "': " + ec.message());
        // A folder that exists may still refuse new files.
        const auto probe = std::filesystem::path(job.dumpDir) / ".nandprog-write-check";
        if (!std::ofstream(probe, std::ios::binary | std::ios::app))
            throw JobError("dump", 0, "cannot write into the folder '" + job.dumpDir + "'");
        std::filesystem::remove(probe, ec);
    }
    if (!job.jsonFile.empty()) {
        // Opened to append, so that a file already there keeps its bytes until the summary replaces them.
        if (std::filesystem::is_directory(job.jsonFile, ec))
            throw JobError("json", 0, "'" + job.jsonFile + "' is a folder, not a file for the JSON summary");
        const bool existed = std::filesystem::exists(job.jsonFile, ec);
        if (!std::ofstream(job.jsonFile, std::ios::app))
            throw JobError("json", 0, "cannot write the JSON summary to '" + job.jsonFile + "'");
        if (!existed) std::filesystem::remove(job.jsonFile, ec);
    }
    if (!job.loadDir.empty()) {
        if (!std::filesystem::is_directory(job.loadDir, ec))
            throw JobError("load", 0, "'" + job.loadDir + "' is not a folder of an earlier dump");
        for (unsigned i = 0; i < 4; ++i) {
            if (!((job.sockets >> i) & 1) || !((job.loadSockets >> i) & 1)) continue;
            const auto bin = std::filesystem::path(job.loadDir) / ("socket" + std::to_string(i) + ".bin");
            if (!std::filesystem::is_regular_file(bin, ec))
                throw JobError("load", 0, "'" + bin.string() + "' is missing (socket " + std::to_string(i) +
                                              " holds a device)");
        }
    }
}

namespace {

std::string socketFile(const std::string& dir, unsigned index, const char* ext) {
    return (std::filesystem::path(dir) / ("socket" + std::to_string(index) + ext)).string();
}

}  // namespace

void dumpSocket(const sim::NandDevice& dev, const std::string& dir, unsigned index, std::uint32_t first,
                std::uint32_t count) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error(dir + ": cannot create the folder: " + ec.message());
    const auto& g = dev.config().geometry;
    const std::uint32_t end = first + std::min<std::uint32_t>(count, g.blocks > first ? g.blocks - first : 0);
    const std::string bin = socketFile(dir, index, ".bin"), bad = socketFile(dir, index, ".bad"),
                      wear = socketFile(dir, index, ".wear");
    {
        std::ofstream f(bin, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error(bin + ": cannot write");
        const std::vector<std::uint8_t> erased(std::size_t(g.pageUnits()) * g.unitBytes(), 0xFF);
        for (std::uint32_t b = first; b < end; ++b)
            for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) {
                const std::uint8_t* bytes = dev.pageData(b, p);
                f.write(reinterpret_cast<const char*>(bytes ? bytes : erased.data()),
                        static_cast<std::streamsize>(erased.size()));
            }
        if (!f) throw std::runtime_error(bin + ": write failed");
    }
    {
        std::ofstream f(bad, std::ios::trunc);
        if (!f) throw std::runtime_error(bad + ": cannot write");
        auto blocks = dev.factoryBadBlocks();
        std::sort(blocks.begin(), blocks.end());
        for (std::uint32_t b : blocks) f << b << '\n';
        if (!f) throw std::runtime_error(bad + ": write failed");
    }
    std::ofstream f(wear, std::ios::trunc);
    if (!f) throw std::runtime_error(wear + ": cannot write");
    for (std::uint32_t b = 0; b < g.blocks; ++b)
        if (const auto n = dev.eraseCount(b)) f << b << ' ' << n << '\n';
    if (!f) throw std::runtime_error(wear + ": write failed");
}

void loadSocket(sim::NandDevice& dev, const std::string& dir, unsigned index) {
    const auto& g = dev.config().geometry;
    const std::size_t pageBytes = std::size_t(g.pageUnits()) * g.unitBytes();
    const std::string bin = socketFile(dir, index, ".bin"), bad = socketFile(dir, index, ".bad"),
                      wear = socketFile(dir, index, ".wear");
    std::error_code ec;
    const auto size = std::filesystem::file_size(bin, ec);
    if (ec) throw std::runtime_error(bin + ": cannot read: " + ec.message());
    if (size != std::uint64_t(g.blocks) * g.pagesPerBlock * pageBytes)
        throw std::runtime_error(bin + ": " + std::to_string(size) + " bytes, not a whole device's dump (" +
                                 std::to_string(std::uint64_t(g.blocks) * g.pagesPerBlock * pageBytes) + ")");
    std::ifstream f(bin, std::ios::binary);
    if (!f) throw std::runtime_error(bin + ": cannot read");
    std::vector<std::uint8_t> block(pageBytes * g.pagesPerBlock);
    for (std::uint32_t b = 0; b < g.blocks; ++b) {
        f.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        if (!f) throw std::runtime_error(bin + ": read failed");
        for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) dev.loadPage(b, p, block.data() + p * pageBytes, pageBytes);
    }
    const auto readText = [](const std::string& file, bool required) -> std::optional<std::string> {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            if (required) throw std::runtime_error(file + ": cannot read");
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) throw std::runtime_error(file + ": cannot read");
        return text.str();
    };
    for (const std::uint32_t b : parseBadList(*readText(bad, true), bad, g.blocks)) dev.setFactoryBad(b);
    if (const auto text = readText(wear, false))
        for (const auto& [b, n] : parseWearList(*text, wear, g.blocks)) dev.setEraseCount(b, n);
}

namespace {

// The lines of a dump's text file, each cut into its whitespace-separated
// words (a line of blanks has none; a final line needs no newline).
template <typename Take>
void eachLine(const std::string& text, Take&& take) {
    unsigned n = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ' ' || line[i] == '\t') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
            words.push_back(line.substr(i, j - i));
            i = j;
        }
        if (!words.empty()) take(words, n);
    }
}

// A decimal number as a dump writes it: digits only, no sign, no base, no
// suffix, at most `max`.
std::uint64_t dumpNumber(const std::string& word, std::uint64_t max, const std::string& file, unsigned line,
                         const char* what) {
    std::uint64_t v = 0;
    bool ok = !word.empty() && word.size() <= 20;
    for (char c : word) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (max - d) / 10) {
            ok = false;
            break;
        }
        v = v * 10 + d;
    }
    if (!ok)
        throw JobError(file, line, jobtext::clip(word) + " is not " + what + " (a decimal number from 0 to " +
                                       std::to_string(max) + ")");
    return v;
}

}  // namespace

std::vector<std::uint32_t> parseBadList(const std::string& text, const std::string& file, std::uint32_t blocks) {
    std::vector<std::uint32_t> out;
    eachLine(text, [&](const std::vector<std::string>& words, unsigned line) {
        if (words.size() != 1) throw JobError(file, line, "a line holds one block number");
        out.push_back(static_cast<std::uint32_t>(dumpNumber(words[0], blocks - 1, file, line, "a block number")));
    });
    return out;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> parseWearList(const std::string& text, const std::string& file,
                                                                  std::uint32_t blocks) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
    eachLine(text, [&](const std::vector<std::string>& words, unsigned line) {
        if (words.size() != 2) throw JobError(file, line, "a line holds BLOCK COUNT");
        const auto b = static_cast<std::uint32_t>(dumpNumber(words[0], blocks - 1, file, line, "a block number"));
        const std::uint64_t n = dumpNumber(words[1], 0xFFFFFFFFu, file, line, "an erase count");
        out.emplace_back(b, n);
    });
    return out;
}

std::string writeRead(const std::vector<std::uint8_t>& data, const std::string& dir, unsigned index, bool first) {
    std::string problem;
    for (const std::string& name : {"read" + std::to_string(index) + ".bin", std::string(first ? "read.bin" : "")}) {
        if (name.empty()) continue;
        const auto file = std::filesystem::path(dir) / name;
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!f) problem = file.string() + ": write failed";
    }
    return problem;
}

}  // namespace nandprog
