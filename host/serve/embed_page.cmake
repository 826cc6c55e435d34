# Writes the panel's page into a C++ source as a raw string, so that the
# program serves it with no file beside it.
file(READ ${INPUT} page)
string(FIND "${page}" ")PAGE\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's closing delimiter")
endif()
file(WRITE ${OUTPUT}.new
  "// Made by embed_page.cmake from panel.html; edit that.\n"
  "#include \"serve/panel_server.h\"\n\n"
  "namespace standin::serve {\n\n"
  "const std::string& PanelPage() {\n"
  "  static const std::string page = R\"PAGE(${page})PAGE\";\n"
  "  return page;\n"
  "}\n\n"
  "}  // namespace standin::serve\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
