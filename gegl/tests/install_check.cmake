# cmake --install of the build into a fresh prefix puts crazel.so into
# GEGL's plug-in folder under it, where the gegl tool finds the operation.
# -DBUILD= the build tree, -DPREFIX= the prefix, -DSUBDIR= the plug-in
# folder under it, -DGEGL= the gegl tool, -DSYSTEM= GEGL's own folder.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
if(NOT EXISTS ${PREFIX}/${SUBDIR}/crazel.so)
  message(FATAL_ERROR "no ${PREFIX}/${SUBDIR}/crazel.so after cmake --install")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env GEGL_PATH=${PREFIX}/${SUBDIR}:${SYSTEM} ${GEGL} --exists crazel:crazel
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gegl does not find crazel:crazel in ${PREFIX}/${SUBDIR}")
endif()
file(REMOVE_RECURSE ${PREFIX})
