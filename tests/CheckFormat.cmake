# Checks that every C++ source follows the repository's .clang-format.
# Script mode: -DSOURCE_DIR=<repository root>. Says so and passes without clang-format.
find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
if(NOT CLANG_FORMAT)
  message("clang-format not found; format check skipped")
  return()
endif()
set(dirs host framework fields debris effects gl platform tools tests frei0r)
set(files "")
foreach(dir ${dirs})
  file(GLOB_RECURSE found "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.h")
  list(APPEND files ${found})
endforeach()
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "files not formatted (run clang-format -i on them):\n${errors}")
endif()
