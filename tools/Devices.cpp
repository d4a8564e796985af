#include "Devices.h"

#include <random>
#include <set>
#include <stdexcept>

#include "DeviceFiles.h"
#include "Faults.h"
#include "PageStore.h"

namespace nandprog {

sim::NandConfig deviceConfig(const Job& job, unsigned index) {
    sim::NandConfig cfg;
    cfg.randomSeed = job.seed + index;
    if (job.badZeroPages) cfg.markForm = sim::BadMarkForm::ZeroPages;
    for (std::size_t k = 0; k < job.badMark.size(); ++k) {
        const std::uint32_t column = cfg.geometry.mainUnits + job.badMark[k];
        if (k == 0)
            cfg.markColumn = column;
        else
            cfg.extraMarkColumns.push_back(column);
    }
    cfg.wearLimit = job.wear;
    cfg.flipRate = job.flipRate;
    return cfg;
}

std::unique_ptr<sim::NandDevice> buildDevice(const Job& job, unsigned i, std::shared_ptr<sim::PageStore> store) {
    const sim::NandConfig cfg = deviceConfig(job, i);
    auto d = std::make_unique<sim::NandDevice>(cfg);
    d->shareStore(std::move(store));
    if (!job.loadDir.empty() && ((job.loadSockets >> i) & 1)) {
        try {
            loadSocket(*d, job.loadDir, i);
        } catch (const JobError&) {
            throw;
        } catch (const std::runtime_error& e) {
            throw JobError("load", 0, e.what());
        }
    }
    std::set<std::uint32_t> bad;
    if (auto it = job.bad.find(i); it != job.bad.end()) bad.insert(it->second.begin(), it->second.end());
    if (auto it = job.randomBad.find(i); it != job.randomBad.end())
        for (auto b : drawBadBlocks(job.seed, i, it->second, job.randomBadSpan.value_or(kDeviceBlocks))) bad.insert(b);
    for (auto b : bad) d->setFactoryBad(b);
    for (const auto& f : job.faults) {
        if (f.socket != i) continue;
        if (f.kind == FaultSpec::Kind::Empty) d->setPresent(false);
        for (const auto& df : toDeviceFaults(f, cfg)) d->inject(df);
    }
    d->expectHazards(true);  // reported in the summary instead
    return d;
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

}  // namespace nandprog
