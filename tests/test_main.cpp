// GoogleTest entry for the unit tests: binds the libraries as the program does.
#include "bind_hts.h"
#include "bind_rmath.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    hts::bind();
    rmath::bind();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
