/*
 * Runs the tests between the application's initialization and its deletion.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "vcl/forms.h"

int main(int argc, char** argv) {
    // The 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    vcl::Application->Initialize();
    const int result = RUN_ALL_TESTS();
    delete vcl::Application;
    return result;
}
