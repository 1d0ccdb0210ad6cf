// The main of every GoogleTest program. ctest runs one test suite per
// process (cmake/GTestSuites.cmake), so it learns that a suite was skipped
// only from the exit status: kSkipped when every case that ran was skipped.
#include <gtest/gtest.h>

namespace {
constexpr int kSkipped = 77;  // SKIP_RETURN_CODE in cmake/GTestSuites.cmake
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    const bool allSkipped =
        run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count();
    return status == 0 && allSkipped ? kSkipped : status;
}
