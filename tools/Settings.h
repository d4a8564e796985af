// nandprog's device database: the host settings the engine reads for this
// device, each with the value the programmer's database gives it, and the text
// settings that schemes read. A job file or --set overrides them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nandprog {

struct SettingDefault {
    const char* name;                 ///< the display name the engine asks for
    std::optional<unsigned> value;    ///< none = the database leaves it out (the engine then uses its own)
    const char* meaning;
};

/// Every setting the engine reads, in the order --list-settings shows them.
const std::vector<SettingDefault>& deviceSettings();

/// A text setting (the host's SFStringGet) that a scheme reads.
struct TextSetting {
    const char* name;
    std::size_t maxBytes;  ///< the longest text the scheme takes (bytes, without the terminating zero)
    const char* meaning;
};

/// The text settings nandprog knows, in the order --list-settings shows them.
const std::vector<TextSetting>& textSettings();

/// The longest text a job may give a setting that nandprog does not know.
inline constexpr std::size_t kMaxTextBytes = 1024;

/// How the engine or a scheme reads a setting of this name, where nandprog
/// knows it: as a number (the device database) or as a text.
enum class SettingKind { Number, Text };
std::optional<SettingKind> knownSettingKind(const std::string& name);

/// The name in `known` that `name` most likely meant: equal but for case,
/// blanks and punctuation, or a few letters apart (none when nothing is close,
/// or when `name` is itself known).
std::optional<std::string> nearestSettingName(const std::string& name, const std::vector<std::string>& known);

/// The --list-settings text.
std::string listSettings();

}  // namespace nandprog
