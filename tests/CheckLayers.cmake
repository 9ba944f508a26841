# Checks that the plugin's folders include only their own headers and those of the layers below:
# platform, then gl (GL wrappers and the passes' building blocks), then the passes (fields,
# debris) and the FFGL layer (host), then the frame orchestration (framework), then the effects.
# The tools sit beside the plugin, never inside it: tools/support needs nothing else;
# tools/headless, the host, builds on gl and host; each tool includes its own folder, the two
# libraries and gl and host below them (quarn-farm the renderer's folder too). No folder of the
# plugin includes anything under tools/.
# The frei0r filter (frei0r/) is a second face over the effect beside the FFGL one (host/):
# neither includes the other. It is a host of the effect, reaching it through plugMain with the
# headless host (tools/headless) and the renderer's alpha conversions (tools/render).
# Script mode: -DSOURCE_DIR=<repository root>.
set(allowed_platform platform)
set(allowed_gl gl platform)
set(allowed_fields fields gl platform)
set(allowed_debris debris gl platform)
set(allowed_host host gl platform)
set(allowed_framework framework fields debris host gl platform)
set(allowed_effects effects framework fields debris host gl platform)
set(allowed_frei0r frei0r tools/headless tools/render)
set(layers platform gl fields debris host framework effects frei0r)
set(project_folders ${layers} tools)

set(allowed_tools_support tools/support)
set(allowed_tools_headless tools/headless gl host)
# quarn-farm plans and joins with the renderer's inputs and outputs.
set(allowed_tools_farm tools/farm tools/render tools/headless tools/support gl host)
file(GLOB tool_folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/tools/*")
foreach(folder ${tool_folders})
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    continue()
  endif()
  list(APPEND layers ${folder})
  string(REPLACE "/" "_" key "${folder}")
  if(NOT DEFINED allowed_${key})
    set(allowed_${key} ${folder} tools/headless tools/support gl host)
  endif()
endforeach()

# The folder an include names: its first part, and the second under tools/. An angle-bracket
# include counts only when it names one of the folders above.
set(quoted "^[ \t]*#[ \t]*include[ \t]+\"(tools/[^\"/]+|[^\"/]+)/")
set(angled "^[ \t]*#[ \t]*include[ \t]*<(tools/[^>/]+|[^>/]+)/")
set(faults "")
foreach(layer ${layers})
  string(REPLACE "/" "_" key "${layer}")
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.h")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "${quoted}|${angled}")
    foreach(line ${includes})
      if(line MATCHES "${quoted}")
        set(folder "${CMAKE_MATCH_1}")
      else()
        string(REGEX MATCH "${angled}" unused "${line}")
        set(folder "${CMAKE_MATCH_1}")
        string(REGEX MATCH "^[^/]+" top "${folder}")
        list(FIND project_folders "${top}" known)
        if(known EQUAL -1)
          continue()
        endif()
      endif()
      list(FIND allowed_${key} "${folder}" found)
      if(found EQUAL -1)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND faults "\n  ${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that reach up a layer or sideways:${faults}")
endif()
