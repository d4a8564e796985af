// The dump loader's text files on any text: a socket's .bad list and its .wear
// list (the first byte picks which). Each answers blocks of the device only, or
// a JobError naming the file and a line of it; never a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DeviceFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::uint32_t kBlocks = 1024;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (data[0] & 1) {
            for (const auto& [block, count] : nandprog::parseWearList(text, "socket0.wear", kBlocks))
                if (block >= kBlocks || count > 0xFFFFFFFFu) std::abort();
        } else {
            for (const std::uint32_t block : nandprog::parseBadList(text, "socket0.bad", kBlocks))
                if (block >= kBlocks) std::abort();
        }
    } catch (const nandprog::JobError& e) {
        if (e.line() == 0 || e.file().empty()) std::abort();  // a bad line is always named
    }
    return 0;
}
