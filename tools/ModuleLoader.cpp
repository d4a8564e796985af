/*
 * Hosts the flash algorithm module in a simulated OSE kernel: parses its configuration block,
 * boots its start-up code with the name, priority and stack size found there, then trades signals
 * with its process. Calls go load, link, unlink, shutdown; link loads on demand, and the
 * destructor does the last two. The loaded and linked flags decide which steps still have work.
 * The algorithm pointer is held from a successful link until unlink or shutdown clears it.
 */
#include "ModuleLoader.h"

#include <cstring>

#include "lm_alg.h"
#include "ose/OseSim.h"

namespace tools {

namespace {
std::uint32_t beWord(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
// Base 0 lets the prefix choose the radix: "0x400" gives 1024, "010" gives 8. Trailing text is
// refused, as in "12k", where parsing stops after two of three characters. LoaderError is a
// runtime_error, so the catch below takes only what std::stoul throws.
std::uint32_t number(const std::string& s) {
    try {
        std::size_t used = 0;
        const unsigned long v = std::stoul(s, &used, 0);
        if (used != s.size()) throw LoaderError("configuration value is no number: " + s);
        return static_cast<std::uint32_t>(v);
    } catch (const std::logic_error&) {
        throw LoaderError("configuration value is no number: " + s);
    }
}
}  // namespace

LmConfig ParseLmConfigBlock(const std::uint8_t* block, std::size_t size) {
    if (block == nullptr || size < 0x44) throw LoaderError("configuration block too short");
    if (beWord(block) != 0x2BAD4ADA) throw LoaderError("configuration block has no magic word");
    const std::uint32_t area = beWord(block + 4);
    const std::uint32_t len = beWord(block + 8);
    // A 0x100-byte block leaves at most 0xBC bytes of area after the 0x44-byte header. len may not
    // exceed area, so the text copied below stays inside the block.
    if (0x44 + std::size_t(area) > size || len > area) throw LoaderError("configuration block sizes out of range");
    LmConfig c;
    const std::string text(reinterpret_cast<const char*>(block + 0x44), len);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        // For a last line without a newline, pos becomes size + 1, which ends the loop.
        pos = nl + 1;
        if (line.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) throw LoaderError("configuration line without '=': " + line);
        // Splits at the first '=', so a value may contain further ones; a repeated key keeps its
        // last value.
        c.keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    auto need = [&c](const char* key) -> const std::string& {
        auto it = c.keys.find(key);
        if (it == c.keys.end()) throw LoaderError(std::string("configuration key missing: ") + key);
        return it->second;
    };
    c.mainName = need("OSE_LM_MAIN_NAME");
    c.mainStackSize = number(need("OSE_LM_MAIN_STACK_SIZE"));
    c.mainPriority = number(need("OSE_LM_MAIN_PRIORITY"));
    return c;
}

ModuleLoader::ModuleLoader(FlashProgAPI& host) : m_host(host) {}

ModuleLoader::~ModuleLoader() {
    try {
        if (m_linked) unlink();
    } catch (...) {
        // the kernel is shut down below either way
    }
    shutdown();
}

void ModuleLoader::load() {
    if (m_loaded) return;
    m_config = ParseLmConfigBlock(OseLmConfigBlock.data(), OseLmConfigBlock.size());
    m_hostPid = ose::sim::attachCurrentThread("host");
    ose::sim::boot(m_config.mainName, m_config.mainPriority, m_config.mainStackSize, LmAlgModuleStart);
    if (!ose::sim::hunt(kLmAlgProcessName, &m_modulePid))
        throw LoaderError(std::string("the module created no process ") + kLmAlgProcessName);
    m_loaded = true;
}

KTAlgorithm* ModuleLoader::link(unsigned timeoutMs) {
    if (!m_loaded) load();
    ose::SIGNAL* sig = ose::alloc(sizeof(LmAlgLinkRequest), LM_ALG_SIG_LINK);
    reinterpret_cast<LmAlgLinkRequest*>(sig)->progApi_p = &m_host;
    ose::send(&sig, m_modulePid);
    static const ose::SIGSELECT reply3[] = {1, LM_ALG_SIG_LINK};
    ose::SIGNAL* reply = ose::receive_w_tmo(timeoutMs, reply3);
    if (reply == nullptr) throw LoaderError("no answer to signal 3");
    m_lastReplySize = ose::sigsize(&reply);
    // The pointer has to be copied out before free_buf gives the buffer back.
    m_alg = reinterpret_cast<LmAlgLinkReply*>(reply)->alg_p;
    ose::free_buf(&reply);
    // Let the module finish what it does after replying (its debug text).
    ose::sim::waitUntilBlocked(m_modulePid);
    m_linked = true;
    return m_alg;
}

bool ModuleLoader::unlink(unsigned timeoutMs) {
    if (!m_loaded) return false;
    ose::SIGNAL* sig = ose::alloc(sizeof(LmAlgUnlink), LM_ALG_SIG_UNLINK);
    ose::send(&sig, m_modulePid);
    static const ose::SIGSELECT reply4[] = {1, LM_ALG_SIG_UNLINK};
    ose::SIGNAL* reply = ose::receive_w_tmo(timeoutMs, reply4);
    // Cleared before the reply is checked, so a timeout also drops the object and the destructor
    // does not send the signal again.
    m_linked = false;
    m_alg = nullptr;
    if (reply == nullptr) return false;
    m_lastReplySize = ose::sigsize(&reply);
    ose::free_buf(&reply);
    ose::sim::waitUntilBlocked(m_modulePid);
    return true;
}

void ModuleLoader::shutdown() {
    if (!m_loaded) return;
    ose::sim::shutdown();
    m_loaded = false;
    m_linked = false;
    m_alg = nullptr;
}

}  // namespace tools
