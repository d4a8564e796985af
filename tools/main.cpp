// nandprog: the host simulator. Starts the load module on the simulated
// programmer as the firmware does, links it, unlinks it, and shows what the
// module wrote to the debug text service and to the event log.
#include <cstdio>
#include <exception>

#include "ose/DebugText.h"
#include "ModuleLoader.h"
#include "SimProgrammer.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    try {
        sim::SimProgrammer programmer;
        int rc = 0;
        {
            tools::ModuleLoader loader(programmer.host());
            loader.load();
            KTAlgorithm* alg = loader.link();
            std::printf("nandprog: module %s linked, algorithm type %u\n", loader.config().mainName.c_str(),
                        alg ? static_cast<unsigned>(alg->AlgoTypeGet()) : 0u);
            if (!loader.unlink()) {
                std::fprintf(stderr, "nandprog: no answer to signal 4\n");
                rc = 1;
            }
        }
        std::printf("--- debug text ---\n");
        for (const auto& line : sim::DebugText::lines()) std::printf("%s\n", line.c_str());
        std::printf("--- event log ---\n");
        for (const auto& line : programmer.host().eventLog()) std::printf("%s\n", line.c_str());
        for (const auto& e : programmer.host().errors())
            std::printf("error %u at %s line %u%s%s\n", e.code, e.file.c_str(), e.line, e.text ? ": " : "",
                        e.text ? e.text->c_str() : "");
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandprog: %s\n", e.what());
        return 1;
    }
}
