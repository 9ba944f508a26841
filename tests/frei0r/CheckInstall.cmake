# `cmake --install --component frei0r` into a staging folder (DESTDIR) puts quarn_corvane.so in
# the folder frei0r hosts search, and nothing else.
# Script mode: -DBUILD_DIR=<build folder> -DSTAGE=<empty staging folder> -DEXPECTED=<folder>.
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component frei0r
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${out}${err}")
endif()
file(GLOB_RECURSE installed RELATIVE "${STAGE}" "${STAGE}/*")
if(NOT installed STREQUAL "${EXPECTED}/quarn_corvane.so")
  message(FATAL_ERROR "installed ${installed}, not ${EXPECTED}/quarn_corvane.so")
endif()
