#include "lv2_path.h"

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace spindrift::lv2::test {

namespace fs = std::filesystem;

const std::string& scratch_dir() {
    static const spindrift::test::TempDir scratch;
    return scratch.path();
}

const std::string& lv2_path() {
    static const std::string path = [] {
        const fs::path dir = fs::path(scratch_dir()) / "lv2";
        fs::create_directories(dir);
        fs::create_directory_symlink(SPINDRIFT_LV2_BUNDLE, dir / "spindrift.lv2");
        return dir.string();
    }();
    return path;
}

std::string with_lv2_path() { return "LV2_PATH=" + lv2_path() + " "; }

}  // namespace spindrift::lv2::test
