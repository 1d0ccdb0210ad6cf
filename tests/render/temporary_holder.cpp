// temporary_holder PATH: makes PATH's AtomicFile under a named temporary
// and waits for a signal, which is what ends it. What a signal leaves
// behind where the filesystem has no unnamed files is tested on it.
#include <unistd.h>

#include <cstdio>

#include "atomic_file.h"
#include "failure.h"

int main(int argc, char** argv) {
    using namespace spindrift::render;
    if (argc != 2) {
        std::fputs("usage: temporary_holder PATH\n", stderr);
        return 1;
    }
    try {
        AtomicFile file(argv[1], Temporary::named);
        for (;;) pause();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "temporary_holder: %s\n", failure.what());
        return 1;
    }
}
