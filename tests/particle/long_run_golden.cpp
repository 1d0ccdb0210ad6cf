// Prints the long run's hash, for the golden value in long_run_test.cpp.
#include <cstdio>

#include "long_run.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : SPINDRIFT_MODULE_PATH;
    const particle_test::LongRunResult r = particle_test::render_long_run(path);
    std::printf("0x%016llX  (%lld blocks%s)\n", static_cast<unsigned long long>(r.hash),
                static_cast<long long>(r.blocks), r.finite ? "" : ", NOT FINITE");
    return r.finite ? 0 : 1;
}
