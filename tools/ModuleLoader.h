// What the programmer's firmware does with the load module: read its
// configuration block, boot its start-up code under the kernel, link it to the
// host services (signal 3, the algorithm object back) and unlink it (signal 4).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "FlashProgAPI.h"
#include "KTAlgorithm.h"
#include "ose/ose.h"

namespace tools {

/// A malformed configuration block, a missing process or a missing answer.
class LoaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the loader takes from the configuration block.
struct LmConfig {
    std::map<std::string, std::string> keys;  ///< key=value lines
    std::string mainName;
    std::uint32_t mainStackSize = 0;
    std::uint32_t mainPriority = 0;
};

/// Read a configuration block (magic, sizes, key=value lines).
LmConfig ParseLmConfigBlock(const std::uint8_t* block, std::size_t size);

class ModuleLoader {
public:
    explicit ModuleLoader(FlashProgAPI& host);
    /// Unlinks (when linked) and shuts the kernel down.
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    /// Boot the module: its start-up code runs in its main process and creates
    /// the module's process. The calling thread becomes the host's process.
    void load();
    /// Signal 3 with the host services; answers the algorithm object (its
    /// KTAlgorithm face) from the reply. Throws LoaderError without a reply.
    KTAlgorithm* link(unsigned timeoutMs = 5000);
    /// Signal 4; true when the reply came. Afterwards the object is gone.
    bool unlink(unsigned timeoutMs = 5000);
    /// End the kernel's processes (also done by the destructor).
    void shutdown();

    const LmConfig& config() const { return m_config; }
    ose::PROCESS modulePid() const { return m_modulePid; }
    ose::PROCESS hostPid() const { return m_hostPid; }
    KTAlgorithm* algorithm() const { return m_alg; }
    /// Size of the last reply to signal 3 or 4.
    std::uint32_t lastReplySize() const { return m_lastReplySize; }

private:
    FlashProgAPI& m_host;
    LmConfig m_config;
    ose::PROCESS m_hostPid = 0;
    ose::PROCESS m_modulePid = 0;
    KTAlgorithm* m_alg = nullptr;
    bool m_loaded = false;
    bool m_linked = false;
    std::uint32_t m_lastReplySize = 0;
};

}  // namespace tools
