// Where the tool finds the module when --module is not given.
#pragma once

#include <string>

namespace spindrift::render {

// The module next to the tool: in the same directory, where the install
// rules put it (../lib/<multiarch>/spindrift) or where the build tree puts it. Throws
// Failure(Exit::engine) listing the places looked at when none holds it.
std::string default_module_path();

}  // namespace spindrift::render
