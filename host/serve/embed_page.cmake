# Writes the panel's page and its scripts into a C++ source as raw strings,
# so that the program serves them with no file beside it.
function(raw_string file out)
  file(READ ${file} text)
  string(FIND "${text}" ")PAGE\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's closing delimiter")
  endif()
  set(${out} "R\"PAGE(${text})PAGE\"" PARENT_SCOPE)
endfunction()

raw_string(${PAGE_DIR}/panel.html page)
file(GLOB scripts RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*.js)
list(SORT scripts)
set(entries "")
foreach(script IN LISTS scripts)
  if(NOT script MATCHES "^[a-z][a-z0-9_-]*\\.js$")
    message(FATAL_ERROR "${script}: a script's name is small letters, digits, - and _")
  endif()
  raw_string(${PAGE_DIR}/${script} text)
  string(APPEND entries "      {\"${script}\", ${text}},\n")
endforeach()

file(WRITE ${OUTPUT}.new
  "// Made by embed_page.cmake from the files of host/serve/page; edit those.\n"
  "#include <map>\n\n"
  "#include \"serve/panel_server.h\"\n\n"
  "namespace standin::serve {\n\n"
  "const std::string& PanelPage() {\n"
  "  static const std::string page = ${page};\n"
  "  return page;\n"
  "}\n\n"
  "const std::string* PanelScript(const std::string& name) {\n"
  "  static const std::map<std::string, std::string> scripts = {\n"
  "${entries}"
  "  };\n"
  "  const auto found = scripts.find(name);\n"
  "  return found == scripts.end() ? nullptr : &found->second;\n"
  "}\n\n"
  "}  // namespace standin::serve\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
