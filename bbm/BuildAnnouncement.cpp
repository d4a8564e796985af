#include "BuildAnnouncement.h"

#include "BBMgrPlatform.h"

#if __has_include("BuildDate.h")
#include "BuildDate.h"
#endif
#ifndef NAND_BUILD_DATE
#define NAND_BUILD_DATE "Jan 01 1970 00:00:00"
#endif

namespace bbmgr {

BuildStamp ModuleBuildStamp() {
    const std::string built = NAND_BUILD_DATE;
    const std::size_t cut = built.rfind(' ');
    if (cut == std::string::npos) return {built, ""};
    return {built.substr(0, cut), built.substr(cut + 1)};
}

void DebugBuildTime() {
    bbmgr_platform::DebugText("*******StdNand was built at %s*******************\n", ModuleBuildStamp().time.c_str());
}

}  // namespace bbmgr
