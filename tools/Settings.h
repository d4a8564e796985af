// nandprog's device database: the host settings the engine reads for this
// device, each with the value the programmer's database gives it. A job file or
// --set overrides them.
#pragma once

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

/// The --list-settings text.
std::string listSettings();

}  // namespace nandprog
