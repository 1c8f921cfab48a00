# cmake -DHTML=page.html -DCSS=style.css -DJS=one.js|two.js -DOUTPUT=page.cpp
#       -DNAMESPACE=ns -DFUNCTION=name -P embed_page.cmake
# Writes a C++ source whose function returns the page, its @GRID_CSS@ and
# @GRID_JS@ markers replaced by the style and the scripts (in order), so
# that the program serves one self-contained page.
file(READ ${HTML} page)
file(READ ${CSS} style)
string(REPLACE "|" ";" scripts "${JS}")
set(script "")
foreach(js IN LISTS scripts)
  file(READ ${js} part)
  string(APPEND script "${part}")
endforeach()
string(REPLACE "@GRID_CSS@" "${style}" page "${page}")
string(REPLACE "@GRID_JS@" "${script}" page "${page}")

file(WRITE ${OUTPUT}.page "${page}")
file(READ ${OUTPUT}.page bytes HEX)
file(REMOVE ${OUTPUT}.page)
string(LENGTH "${bytes}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# Short lines keep the generated file readable in an editor.
string(REPEAT "0x..," 24 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")

get_filename_component(html_name ${HTML} NAME)
file(WRITE ${OUTPUT}.new "// Generated from ${html_name} by embed_page.cmake.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "static const unsigned char kPage[${length}] = {\n${bytes}};\n\n"
  "std::string_view ${FUNCTION}() {\n  return {reinterpret_cast<const char*>(kPage), sizeof kPage};\n}\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
