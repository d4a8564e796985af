#include "Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace nandprog {

const std::vector<SettingDefault>& deviceSettings() {
    static const std::vector<SettingDefault> table{
        {"Bad block handling type", 1, "the bad block scheme's ID (--list-schemes); 1 \"Skip Bad Blocks\""},
        {"BB: max allowed", 20, "bad blocks allowed per device"},
        {"BB: mark position", 0, "spare-area word of the factory bad block mark"},
        {"BB: mark mask", 0xFFFF, "compare mask of the mark (16-bit devices; 0xFFFF = the device's own)"},
        {"Bad Block Flag Type", 0, "non-zero: the scan compares \"Special BB flag\" instead of the mark"},
        {"Special BB flag", std::nullopt, "the special mark value (needed when \"Bad Block Flag Type\" is set)"},
        {"bad block detection", 0, "0 the default mark scan; 1 the scheme's; 2 the scheme's with the default as fallback"},
        {"Check BB Marker In DataFile", 1, "0 turns off the image's mark check and the power-down re-scan"},
        {"Fill00 to Initial BB", 0, "1 writes zeros into the factory bad blocks (program jobs only)"},
        {"Fill bad block with zero", 0, "1 fills the initial bad blocks with zeros at the first program"},
        {"Error bits allowed in one page", 0, "bit errors a verify tolerates per page"},
        {"Error bits allowed per sector", 0, "bit errors tolerated per sector (sequencer path)"},
        {"sector structure for error bits", 0, "0 528-byte sectors across main and spare; 1 512 main + 16 spare"},
        {"Verify After Programming", 0, "1 compares each page as it is programmed"},
        {"Verify Level", 100, "percent of the pages verified: 100, 50, 25 or 10"},
        {"Skip Free Pages", 0, "1 leaves all-0xFF pages unprogrammed"},
        {"Skip Last Free Space", 0, "1 leaves a block's trailing all-0xFF pages unprogrammed"},
        {"Force OTP Blank Check", 0, "1 blank-checks the OTP area"},
        {"forcely close safety ID check", 0, "non-zero leaves out the identifier loop (not recommended)"},
        {"Hardware ECC", 0, "1: every block expects the device's on-chip ECC"},
        {"Disable Quick-Lance", 0, "non-zero disables the streaming path"},
        {"extra ID: check extra IDs", 0, "1 to 10 extra identifier bytes to check"},
        {"Debug Messages in Eventlog", 0, "1 copies developer messages into the event log"},
    };
    return table;
}

const std::vector<TextSetting>& textSettings() {
    static const std::vector<TextSetting> table{
        {"SIGNATURE", 32, "the chip-ID signature of the i.MX28 boot layout scheme"},
        {"EPIAInf1", 251, "the first EPIA information text of the GBBM v2.2 scheme"},
        {"EPIAInf2", 251, "the second EPIA information text of the GBBM v2.2 scheme"},
        {"MTK: Rmark pattern", 511, "the MediaTek WCT scheme's remark text (default \"REMARKED BLOCK\")"},
    };
    return table;
}

std::optional<SettingKind> knownSettingKind(const std::string& name) {
    for (const auto& d : deviceSettings())
        if (name == d.name) return SettingKind::Number;
    for (const auto& t : textSettings())
        if (name == t.name) return SettingKind::Text;
    return std::nullopt;
}

namespace {

// The letters and digits of a name, lower case: what a reader of it would see.
std::string folded(const std::string& s) {
    std::string o;
    for (unsigned char c : s)
        if (std::isalnum(c)) o += static_cast<char>(std::tolower(c));
    return o;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<std::string> nearestSettingName(const std::string& name, const std::vector<std::string>& known) {
    if (std::find(known.begin(), known.end(), name) != known.end()) return std::nullopt;
    const std::string f = folded(name);
    if (f.empty() || f.size() > 200) return std::nullopt;
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const auto& k : known) {
        const std::string g = folded(k);
        if (g.size() > 200) continue;
        // Names of one numbered family ("... Partition 1 Start", "... 2 ...") are
        // different settings, not slips.
        const auto letters = [](std::string x) {
            x.erase(std::remove_if(x.begin(), x.end(), [](unsigned char c) { return std::isdigit(c) != 0; }), x.end());
            return x;
        };
        if (f != g && letters(f) == letters(g)) continue;
        const std::size_t d = editDistance(f, g);
        // A slip of a letter or two, or one in every five for a long name.
        if (d > std::max<std::size_t>(2, g.size() / 5)) continue;
        if (!best || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    return best;
}

std::string listSettings() {
    std::string s = "Settings the engine reads, with the device database's value (a job overrides them):\n";
    for (const auto& d : deviceSettings()) {
        char line[256];
        const std::string value = d.value ? std::to_string(*d.value) : std::string("(none)");
        std::snprintf(line, sizeof line, "  %-34s %-8s %s\n", (std::string("\"") + d.name + "\"").c_str(), value.c_str(),
                      d.meaning);
        s += line;
    }
    s += "Text settings that schemes read (a job gives them in quotes, e.g. set SIGNATURE = \"AB CD\"):\n";
    for (const auto& t : textSettings()) {
        char line[256];
        std::snprintf(line, sizeof line, "  %-34s %-8s %s; up to %zu bytes\n",
                      (std::string("\"") + t.name + "\"").c_str(), "(none)", t.meaning, t.maxBytes);
        s += line;
    }
    s += "Schemes read further settings of their own; a setting nothing reads is warned of: before the job when its\n"
         "name is a slip away from a known one (\"did you mean ...\"), else after it.\n";
    return s;
}

}  // namespace nandprog
