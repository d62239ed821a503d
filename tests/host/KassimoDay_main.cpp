// One working day of an emulated register, driven through the library as the platform drives
// it: kassimo_day <library> [--window] [--locale CODE] [--folder PATH]. Prints every answer and the
// data folder (by default the one the settings form proposes).
#include "KassimoDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <component library> [--window] [--locale CODE] [--folder PATH]\n", argv[0]);
        return 2;
    }
    kassimo_day::Options options;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            options.showWindow = true;
            options.holdSeconds = 5;
        }
        else if (std::strcmp(argv[i], "--locale") == 0 && i + 1 < argc)
            options.locale = utf16(argv[++i]);
        else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
            options.dataFolder = argv[++i];
    }
    KassimoDriver driver(argv[1], options.locale);
    if (!driver.ready()) {
        std::fprintf(stderr, "%s\n", driver.failure().c_str());
        return 1;
    }
    options.onStep = [&driver](const kassimo_day::Step& step) {
        std::printf("== %s: %s\n", step.method.c_str(), step.result ? "true" : "false");
        if (!step.result) {
            const auto error = driver.lastError();
            std::printf("error: [%d] %s\n", error.first, error.second.c_str());
        }
        if (!step.answer.empty())
            std::printf("%s\n", step.answer.c_str());
        std::fflush(stdout);
    };
    const kassimo_day::Day day = kassimo_day::run(driver, options);
    std::printf("data folder: %s\n", day.dataFolder.c_str());
    driver.object().destroy();
    return day.completed ? 0 : 1;
}
