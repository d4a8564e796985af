// The device operations' test rig: the engine rig with an image window, the
// host's program selection and a reference of what each socket's device must
// hold after a program job.
#pragma once

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "test_socket_rig.h"

namespace ops {

constexpr std::uint32_t kPageBytes = 2112;
constexpr std::uint32_t kPages = 64;
constexpr std::uint32_t kBlockBytes = kPageBytes * kPages;

/// Seeded random page data with erased spare areas (no bad block marks).
inline std::vector<std::uint8_t> makeImage(std::uint32_t blocks, std::uint32_t seed) {
    std::vector<std::uint8_t> img(std::size_t(blocks) * kBlockBytes, 0xFF);
    std::mt19937 rng(seed);
    for (std::size_t page = 0; page < std::size_t(blocks) * kPages; ++page)
        for (std::uint32_t k = 0; k < 2048; ++k) img[page * kPageBytes + k] = static_cast<std::uint8_t>(rng());
    return img;
}

inline std::vector<std::uint8_t> imagePage(const std::vector<std::uint8_t>& img, std::uint32_t block,
                                           std::uint32_t page) {
    const auto at = img.begin() + static_cast<std::ptrdiff_t>((std::size_t(block) * kPages + page) * kPageBytes);
    return {at, at + kPageBytes};
}

/// What a factory bad block holds: its marks in the first spare byte of pages 0 and 1.
inline std::vector<std::uint8_t> markedPage(std::uint32_t page) {
    std::vector<std::uint8_t> v(kPageBytes, 0xFF);
    if (page < 2) v[2048] = 0x00;
    return v;
}

class OpsRig : public rig::Rig {
public:
    using rig::Rig::Rig;
    std::vector<std::uint8_t> image;

    /// A window over the whole image, from block 0.
    ImagePageInfo window() {
        ImagePageInfo w{};
        w.beg_data_p = image.data();
        w.end_data_p = image.data() + image.size() - 1;
        w.setBegAddr(0);
        w.beg_sector = 0;
        w.num_sectors = static_cast<std::uint32_t>(image.size() / kBlockBytes);
        w.data_source = 1;
        return w;
    }
    /// The host selects for programming only the image's blocks.
    void selectImageOnly() {
        const auto blocks = static_cast<std::uint32_t>(image.size() / kBlockBytes);
        for (std::uint32_t b = blocks; b < 1024; ++b) host().select(1, b, false);
    }
    void setBad(int socket, std::initializer_list<std::uint32_t> blocks) {
        for (auto b : blocks) d(socket).setFactoryBad(b);
    }
    int program() {
        auto w = window();
        return nand->Program(w);
    }
    int verify() {
        auto w = window();
        return nand->Verify(w);
    }
    /// Failure reports of one operation.
    std::vector<sim::SimHost::FailReport> reports(AlgorithmTypes::DEV_OP_E op) {
        std::vector<sim::SimHost::FailReport> out;
        for (const auto& r : host().failReports())
            if (r.op == op) out.push_back(r);
        return out;
    }
    bool posted(const std::string& fragment) { return host().eventLogContains(fragment); }
};

/// Compares every block of a socket's device against the placement: `place` maps
/// a physical block to the logical block of the image it must hold; factory bad
/// blocks that are not placed hold only their marks; every other block is erased.
inline void expectPlacement(sim::NandDevice& dev, const std::vector<std::uint8_t>& img,
                            const std::map<std::uint32_t, std::uint32_t>& place) {
    const std::set<std::uint32_t> bad(dev.factoryBadBlocks().begin(), dev.factoryBadBlocks().end());
    for (std::uint32_t b = 0; b < dev.config().geometry.blocks; ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        if (auto it = place.find(b); it != place.end()) {
            for (std::uint32_t p = 0; p < kPages; ++p)
                if (dev.pageBytes(b, p) != imagePage(img, it->second, p)) {
                    ADD_FAILURE() << "page " << p << " differs from logical block " << it->second;
                    return;
                }
        } else if (bad.count(b)) {
            for (std::uint32_t p = 0; p < kPages; ++p)
                if (dev.pageBytes(b, p) != markedPage(p)) {
                    ADD_FAILURE() << "bad block touched at page " << p;
                    return;
                }
        } else if (!dev.blockErased(b)) {
            ADD_FAILURE() << "not erased";
            return;
        }
    }
}

}  // namespace ops
