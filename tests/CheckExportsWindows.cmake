# Checks the Windows DLL: it exports exactly plugMain and SetLogCallback, and imports only DLLs
# that every Windows system has (no C++ runtime, GLEW or pthread DLL that a host would lack).
# Script mode: -DLIBRARY=<path to the DLL> -DOBJDUMP=<objdump that reads PE files>
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()

# Exported names: the rows "[   0] name" of the name pointer table.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\][^\n]*\n)*)"
       table "${dump}")
# Brackets would upset CMake's lists, so each row becomes "name;" before it is split.
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ \t]+([^\n]+)\n" "\\1;" exports "${CMAKE_MATCH_1}")
list(REMOVE_ITEM exports "")
list(SORT exports)
if(NOT exports STREQUAL "SetLogCallback;plugMain")
  message(FATAL_ERROR "exported names are '${exports}', expected only SetLogCallback and plugMain")
endif()

# Imported DLLs, compared case-blind against the system's.
set(system_dlls kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll
    msvcrt.dll opengl32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(imports "")
foreach(line ${lines})
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  list(APPEND imports "${dll}")
  if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not a system DLL; imports: ${imports}")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
