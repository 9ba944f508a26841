# Embeds every GLSL file under shaders/ as a byte array and generates a path-to-text table,
# so the plugin carries its shaders as data and an edit of a file rebuilds it.
set(FX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake")

function(fx_embed_shaders target root)
  set(outdir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(sources "")
  set(entries "")
  set(decls "")
  set(index 0)
  foreach(file ${ARGN})
    file(RELATIVE_PATH rel "${root}" "${file}")
    set(out "${outdir}/shader_${index}.cpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=fxShader${index}
              -P "${FX_EMBED_SCRIPT}"
      DEPENDS "${file}" "${FX_EMBED_SCRIPT}"
      COMMENT "Embedding shaders/${rel}"
      VERBATIM)
    list(APPEND sources "${out}")
    string(APPEND decls "extern const unsigned char fxShader${index}[];\nextern const unsigned long fxShader${index}Size;\n")
    string(APPEND entries "    {\"${rel}\", fxShader${index}, fxShader${index}Size},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(table "${outdir}/shader_table.cpp")
  file(WRITE "${table}.in"
"// Generated: the table of embedded shader files.\n#include <cstddef>\n#include \"gl/EmbeddedShaders.h\"\n${decls}\nnamespace fx {\nnamespace {\nconst EmbeddedShader kShaders[] = {\n${entries}    {nullptr, nullptr, 0},\n};\n} // namespace\nconst EmbeddedShader* embeddedShaderTable() { return kShaders; }\n} // namespace fx\n")
  configure_file("${table}.in" "${table}" COPYONLY)
  add_library(${target} STATIC ${sources} "${table}")
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
