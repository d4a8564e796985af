// What a scheme announces of the module's build at Initialize: an event-log line
// with its name, the build date and time and what it read from its settings, or
// a debug line with the build's time of day.
#pragma once

#include <cstdio>
#include <string>

#include "FlashProgAPI.h"

namespace bbmgr {

/// The module's build date ("Mmm dd yyyy") and time ("hh:mm:ss"), split at the
/// last space of the build stamp (the time is empty when the stamp has none).
struct BuildStamp {
    std::string date;
    std::string time;
};
BuildStamp ModuleBuildStamp();

/// Posts `format` filled with the build date, the build time and then `args`
/// (printf conversions: "%s %s" first). The line is cut at 99 characters, the
/// 100-byte text the schemes format their lines into.
template <class... Args>
void AnnounceBuild(FlashProgAPI& api, const char* format, Args... args) {
    const BuildStamp stamp = ModuleBuildStamp();
    char text[100];
    std::snprintf(text, sizeof text, format, stamp.date.c_str(), stamp.time.c_str(), args...);
    api.EvtLogPost(text);
}

/// Writes "*******StdNand was built at hh:mm:ss*******************\n" (the build's
/// time of day) to the debug text service.
void DebugBuildTime();

}  // namespace bbmgr
