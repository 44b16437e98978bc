// A gtest main for the data layer's tests: the providers are registered as the
// program registers them at start-up, and the process takes its locale from the
// environment as the program does (the toolkit calls setlocale(LC_ALL, "") when
// it starts), so a run under a Russian locale shows what a number read or
// written through the C library would become there.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "ado/providers.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* asked = std::getenv("LC_ALL");
    if (!std::setlocale(LC_ALL, "") && asked && *asked) {
        // Asked for a locale that is not installed: the run would test the C
        // locale under another name. CTest counts 77 as skipped.
        std::fprintf(stderr, "Локаль «%s» не установлена (scripts/setup.sh создаёт ru_RU.UTF-8): тесты пропущены\n",
                     asked);
        return 77;
    }
    ado::RegisterProviders();
    return RUN_ALL_TESTS();
}
