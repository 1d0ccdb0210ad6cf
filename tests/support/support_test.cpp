// The shared helpers themselves: a fault here would hide faults elsewhere.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>

#include "tests/support/alloc_counter.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace spindrift::test {
namespace {

// Comparing both streams in each case means that text landing in the wrong one fails twice. In the
// third case read meets end of file at once and leaves line empty, hence "[]". In the last, $$ is
// the shell itself, so it dies by a signal and exitCode is -1.
TEST(Process, KeepsStatusAndBothStreamsApart) {
    const struct {
        const char* command;
        int exitCode;
        const char* out;
        const char* err;
    } cases[] = {
        {"echo out; echo err >&2", 0, "out\n", "err\n"},
        {"printf x; exit 3", 3, "x", ""},
        {"read line; echo \"[$line]\"", 0, "[]\n", ""},  // stdin is empty
        {"kill -9 $$", -1, "", ""},                      // did not exit
    };
    for (const auto& c : cases) {
        const ProcessResult r = run_shell(c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
}

// One variable is inherited, one replaced and one added, so the child prints "kept new added".
// Reading the replaced one back afterwards shows that this process still has "old".
TEST(Process, OverridesTheEnvironmentForTheChildAlone) {
    setenv("SPINDRIFT_SUPPORT_KEPT", "kept", 1);
    setenv("SPINDRIFT_SUPPORT_SET", "old", 1);
    const ProcessResult r =
        run_process({"/bin/sh", "-c",
                     "echo $SPINDRIFT_SUPPORT_KEPT $SPINDRIFT_SUPPORT_SET $SPINDRIFT_SUPPORT_NEW"},
                    {{"SPINDRIFT_SUPPORT_SET", "new"}, {"SPINDRIFT_SUPPORT_NEW", "added"}});
    EXPECT_EQ(r.out, "kept new added\n");
    EXPECT_STREQ(std::getenv("SPINDRIFT_SUPPORT_SET"), "old");
}

// The two exception types are unrelated below std::exception, so each line also pins down which
// check refused the program.
TEST(Process, RefusesAProgramThatCannotStart) {
    EXPECT_THROW(run_process({"/nonexistent/program"}), std::runtime_error);
    EXPECT_THROW(run_process({}), std::invalid_argument);
}

TEST(TempDir, HoldsFilesAndGoesWithItsOwner) {
    std::string path;
    {
        const TempDir dir;
        path = dir.path();
        write_text(dir.file("b"), "second");
        // The conversion to std::string stops at the first null character, so six bytes are
        // written, as the read below expects.
        write_text(dir.file("a"), "first\n\0x");
        // A directory with a file in it shows that entries() stays at the top level and that
        // removal reaches below it.
        mkdir(dir.file("c").c_str(), 0755);
        write_text(dir.file("c/deep"), "");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(read_text(dir.file("a")), "first\n");
        EXPECT_EQ(read_text(dir.file("missing")), "");
        // The temporary lives to the end of this statement, so two directories exist at once and
        // must differ in name.
        EXPECT_NE(TempDir().path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Every way into the heap counts once; giving memory back counts nothing.
TEST(AllocCounter, CountsTheWholeMallocFamily) {
    // Without the wrappers the count would stay at zero and every expected 1 would fail.
    if (!allocation_counter_active()) GTEST_SKIP() << "the allocator belongs to a sanitizer";
    // Through volatile pointers, so that no call is folded away.
    static void* (*volatile const do_malloc)(size_t) = std::malloc;
    static void* (*volatile const do_calloc)(size_t, size_t) = std::calloc;
    static void* (*volatile const do_realloc)(void*, size_t) = std::realloc;
    static void* (*volatile const do_aligned)(size_t, size_t) = std::aligned_alloc;
    static int (*volatile const do_posix_memalign)(void**, size_t, size_t) = posix_memalign;
    const struct {
        const char* name;
        // These are built with the table, before counting starts, so their own storage never
        // enters a count.
        std::function<void*()> allocate;
        void (*release)(void*) = std::free;
    } cases[] = {
        {"malloc", [] { return do_malloc(24); }},
        {"calloc", [] { return do_calloc(3, 8); }},
        {"realloc", [] { return do_realloc(nullptr, 24); }},
        {"aligned_alloc", [] { return do_aligned(64, 64); }},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             // Turns the status into a pointer to fit the shared signature; a failure becomes null
             // and is caught by the ASSERT below.
             return do_posix_memalign(&p, 64, 24) == 0 ? p : nullptr;
         }},
        {"operator new", [] { return ::operator new(24); }, [](void* p) { ::operator delete(p); }},
    };
    for (const auto& c : cases) {
        void* p = nullptr;
        // Counting is off again before gtest compares or prints, so its own allocations stay out.
        EXPECT_EQ(allocations_during([&] { p = c.allocate(); }), 1u) << c.name;
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(allocations_during([&] { c.release(p); }), 0u) << c.name;
    }
    // An empty window must give 0, which shows that switching the counter on and off adds nothing
    // itself.
    EXPECT_EQ(allocations_during([] {}), 0u);
}

}  // namespace
}  // namespace spindrift::test
