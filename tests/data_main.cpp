// A gtest main for the data layer's tests: the providers are registered as the
// program registers them at start-up.
#include <gtest/gtest.h>

#include "ado/providers.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ado::RegisterProviders();
    return RUN_ALL_TESTS();
}
