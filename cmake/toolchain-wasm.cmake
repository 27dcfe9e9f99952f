# WebAssembly build with Debian's emscripten: the portable core, its tests run
# under Node, and the page's module (web/).
#   cmake -S . -B build/wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-wasm.cmake
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Debian's emscripten finds its JavaScript optimizer's parser (node-acorn) only
# through NODE_PATH; every compiler and linker call gets it.
set(CMAKE_C_COMPILER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# Node 20 would fetch the .wasm with its own fetch, which takes no file path.
find_program(CRAZEL_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CRAZEL_NODE} --no-experimental-fetch CACHE STRING "" FORCE)
