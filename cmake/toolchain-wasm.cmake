# wasm32 with Debian's emscripten. Programs are JavaScript loaders with their
# wasm beside them and run under node. emcc's JavaScript optimiser needs
# Debian's acorn, which a node other than Debian's own does not find by
# itself; node 20's fetch would make the loader fetch its wasm by URL rather
# than read the file.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(SPINDRIFT_NODE_PATH /usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER env NODE_PATH=${SPINDRIFT_NODE_PATH})
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=${SPINDRIFT_NODE_PATH})
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=${SPINDRIFT_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${SPINDRIFT_NODE_PATH})
set(CMAKE_CROSSCOMPILING_EMULATOR node;--no-experimental-fetch CACHE STRING "" FORCE)

# This libc++ has <bit> without std::bit_cast.
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/wasm_bit_cast.h")
