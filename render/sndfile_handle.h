// An open libsndfile file with one owner: closed when its owner goes, also
// when a constructor throws after opening it.
#pragma once

#include <memory>

#include <sndfile.h>

namespace spindrift::render {

struct SndfileClose {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileClose>;

}  // namespace spindrift::render
