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

std::string with_lv2_path() {
#if defined(SPINDRIFT_SANITIZER_RUNTIME)
    // Debian's hosts are built without the sanitizers; a sanitized plugin
    // loads only into a process whose first library is their runtime.
    return "LD_PRELOAD=" SPINDRIFT_SANITIZER_RUNTIME " LV2_PATH=" + lv2_path() + " ";
#else
    return "LV2_PATH=" + lv2_path() + " ";
#endif
}

}  // namespace spindrift::lv2::test
