# Checks that the plugin exports exactly plugMain and SetLogCallback with C names.
# Script mode: -DLIBRARY=<path to the built plugin>
execute_process(COMMAND nm -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][TtDdBbRrVvWw][ \t][^\n]+" lines "${symbols}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^[ \t][A-Za-z][ \t]+" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "SetLogCallback;plugMain")
  message(FATAL_ERROR "exported symbols are '${names}', expected only SetLogCallback and plugMain")
endif()
