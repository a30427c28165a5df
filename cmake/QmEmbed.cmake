# qm_embed_files(<target> <files...>)
#
# Turns data files into part of a component's library. One generated source
# pulls each file in with the assembler's .incbin, and a generated private
# header "embedded_data.h" declares
#     namespace <target>_embedded { std::string_view file(std::string_view name); }
# which returns the bytes of the data file of that name, or an empty view.
function(qm_embed_files target)
  string(MAKE_C_IDENTIFIER ${target} id)
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(src ${gen_dir}/${id}_embedded.cpp)
  set(hdr ${gen_dir}/embedded_data.h)

  set(h "// Generated: the data files embedded in ${target}.\n#pragma once\n#include <string_view>\n\n")
  string(APPEND h "namespace ${id}_embedded {\n// The bytes of the embedded file `name` (its file name), or an empty view.\nstd::string_view file(std::string_view name);\n}  // namespace ${id}_embedded\n")

  set(asm "")
  set(table "")
  set(i 0)
  foreach(f ${ARGN})
    get_filename_component(name ${f} NAME)
    set(sym "qm_embed_${id}_${i}")
    string(APPEND asm "__asm__(\".section .rodata\\n.balign 16\\n.global ${sym}\\n${sym}:\\n.incbin \\\"${f}\\\"\\n.global ${sym}_end\\n${sym}_end:\\n.byte 0\\n.previous\\n\");\n")
    string(APPEND asm "extern \"C\" const char ${sym}[];\nextern \"C\" const char ${sym}_end[];\n")
    string(APPEND table "    {\"${name}\", std::string_view(${sym}, static_cast<std::size_t>(${sym}_end - ${sym}))},\n")
    math(EXPR i "${i} + 1")
  endforeach()

  set(s "// Generated: the data files embedded in ${target}.\n#include \"embedded_data.h\"\n#include <cstddef>\n#include <utility>\n\n${asm}\n")
  string(APPEND s "namespace ${id}_embedded {\nstd::string_view file(std::string_view name) {\n  static const std::pair<std::string_view, std::string_view> files[] = {\n${table}  };\n")
  string(APPEND s "  for (const auto& [n, bytes] : files) {\n    if (n == name) return bytes;\n  }\n  return {};\n}\n}  // namespace ${id}_embedded\n")

  file(MAKE_DIRECTORY ${gen_dir})
  file(CONFIGURE OUTPUT ${hdr} CONTENT "${h}")
  file(CONFIGURE OUTPUT ${src} CONTENT "${s}")
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS "${ARGN}")
  target_sources(${target} PRIVATE ${src})
  target_include_directories(${target} PRIVATE ${gen_dir})
endfunction()
