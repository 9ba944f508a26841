# Dumps every program the plugin builds and checks each with glslang as GLSL 4.10 core: every
# stage must declare "#version 410 core" and the stages of one program must compile and link.
# Script mode: -DDUMP=<fx_program_dump> -DOUT=<folder> -DGLSLANG=<glslangValidator or NOTFOUND>
cmake_minimum_required(VERSION 3.20)
if(NOT GLSLANG OR NOT EXISTS "${GLSLANG}")
  message(FATAL_ERROR "glslangValidator is not installed (Debian package glslang-tools; "
                      "scripts/install-deps.sh installs it)")
endif()
execute_process(COMMAND "${DUMP}" --out "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fx_program_dump failed (${result})")
endif()

file(GLOB stages "${OUT}/*.vert" "${OUT}/*.frag" "${OUT}/*.geom")
set(programs "")
foreach(stage ${stages})
  get_filename_component(name "${stage}" NAME_WLE)
  list(APPEND programs "${name}")
  # Only blank lines and blanks may come before the version line.
  file(READ "${stage}" text LIMIT 400)
  string(REGEX REPLACE "^[ \t\r\n]+" "" text "${text}")
  if(NOT text MATCHES "^#version 410 core[ \t]*\r?\n")
    message(SEND_ERROR "${stage} does not begin with #version 410 core")
  endif()
endforeach()
list(REMOVE_DUPLICATES programs)
list(SORT programs)

set(failed 0)
foreach(program ${programs})
  file(GLOB parts "${OUT}/${program}.*")
  execute_process(COMMAND "${GLSLANG}" -l ${parts}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    math(EXPR failed "${failed} + 1")
    message("${program}: glslang rejects it\n${output}")
  endif()
endforeach()
list(LENGTH programs count)
if(failed GREATER 0)
  message(FATAL_ERROR "${failed} of ${count} programs fail glslang's check")
endif()
message("${count} programs pass glslang's check as GLSL 4.10 core")
