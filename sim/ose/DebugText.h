// The debug text service stand-in: what the module writes with dbgprintf is
// captured (and may be echoed to the standard error stream).
#pragma once

#include <string>
#include <vector>

namespace sim {

class DebugText {
public:
    /// Everything written since the last clear, as one text.
    static std::string text();
    /// The same, split into lines at line feeds; an unterminated last piece is
    /// a line of its own.
    static std::vector<std::string> lines();
    /// Whether some line contains `fragment`.
    static bool contains(const std::string& fragment);
    static void clear();
    /// Echo every write to the standard error stream as it happens.
    static void setEcho(bool on);
    /// Append text (what dbgprintf does after formatting).
    static void write(const std::string& s);
};

}  // namespace sim
