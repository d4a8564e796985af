// The image loader on any file: with or without spare areas, padded or not, and
// a file that ends before the size it was said to have. It answers an image of
// whole blocks holding the file's bytes where the file puts them (the rest
// erased), or a JobError; never a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "DeviceFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool dataOnly = (data[0] & 1) != 0, pad = (data[0] & 2) != 0, shortFile = (data[0] & 4) != 0;
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    // Small inputs stand for whole pages: the page sizes are kept, the file is
    // the input repeated up to the size the flags give (at most one page more than the input holds).
    const std::size_t pageBytes = dataOnly ? 2048 : 2112;
    const std::size_t pages = (data[0] >> 3) & 1;
    std::string content;
    if (!file.empty())
        while (content.size() < pages * pageBytes + file.size()) content += file;
    content.resize(pages * pageBytes + file.size() % pageBytes);
    std::istringstream in(content);
    const std::uint64_t claimed = content.size() + (shortFile ? 1 : 0);
    try {
        const auto img = nandprog::readImage(in, claimed, dataOnly, pad, "the image 'fuzz.img'", "fuzz.job");
        if (shortFile) std::abort();  // the file ended before its size
        constexpr std::size_t kBlockBytes = 64 * 2112;
        if (img == nullptr || img->empty() || img->size() % kBlockBytes != 0) std::abort();
        for (std::size_t i = 0; i < content.size(); ++i) {
            const std::size_t at = dataOnly ? (i / 2048) * 2112 + i % 2048 : i;
            if (at >= img->size() || (*img)[at] != static_cast<std::uint8_t>(content[i])) std::abort();
        }
        if (dataOnly)
            for (std::size_t p = 0; p < img->size() / 2112; ++p)
                for (std::size_t k = 2048; k < 2112; ++k)
                    if ((*img)[p * 2112 + k] != 0xFF) std::abort();
    } catch (const nandprog::JobError&) {
    }
    return 0;
}
