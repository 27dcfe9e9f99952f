# The decoding libraries of the tool's libvips (libjpeg-turbo, libpng, zlib),
# built statically for this tree's target by scripts/build-decoders (run by
# scripts/setup) from Debian's source packages, as imported targets:
#   crazel_deps::jpeg   crazel_deps::png (needs zlib)   crazel_deps::zlib
if(CRAZEL_WIN32)
  set(crazel_deps_target mingw32)
elseif(CRAZEL_WASM AND CRAZEL_WASM_THREADS)
  set(crazel_deps_target wasm-threads)
elseif(CRAZEL_WASM)
  set(crazel_deps_target wasm)
else()
  return()
endif()

set(CRAZEL_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/deps" CACHE PATH "Where scripts/build-decoders put its libraries")
set(crazel_deps_prefix "${CRAZEL_DEPS_DIR}/${crazel_deps_target}")
if(NOT EXISTS "${crazel_deps_prefix}/built")
  message(FATAL_ERROR "The decoding libraries for ${crazel_deps_target} are not built in ${crazel_deps_prefix}: "
                      "run scripts/setup (or scripts/build-decoders ${crazel_deps_target}).")
endif()
file(READ "${crazel_deps_prefix}/built" crazel_deps_versions)
string(STRIP "${crazel_deps_versions}" crazel_deps_versions)
message(STATUS "Decoding libraries (${crazel_deps_target}): ${crazel_deps_versions}")

foreach(lib jpeg png zlib)
  if(NOT TARGET crazel_deps::${lib})
    add_library(crazel_deps::${lib} STATIC IMPORTED GLOBAL)
    set_target_properties(crazel_deps::${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${crazel_deps_prefix}/include")
  endif()
endforeach()
set_target_properties(crazel_deps::jpeg PROPERTIES IMPORTED_LOCATION "${crazel_deps_prefix}/lib/libjpeg.a")
set_target_properties(crazel_deps::zlib PROPERTIES IMPORTED_LOCATION "${crazel_deps_prefix}/lib/libz.a")
set_target_properties(crazel_deps::png PROPERTIES IMPORTED_LOCATION "${crazel_deps_prefix}/lib/libpng16.a"
                      INTERFACE_LINK_LIBRARIES crazel_deps::zlib)
