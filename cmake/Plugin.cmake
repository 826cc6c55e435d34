# kx9_add_plugin(NAME SOURCES...): one deliverable, built as NAME.so or
# NAME.dll (no "lib" prefix) in the shared modules folder. The frame library
# is linked whole so that its exports are kept; nothing else is exported.
function(kx9_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,frame>"
                        kestrel_identity)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${KX9_MODULE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${KX9_MODULE_DIR})
  if(WIN32)
    # Only Windows system DLLs and the C runtime may be imported.
    target_link_options(${name} PRIVATE -static -static-libgcc
                        -static-libstdc++)
  elseif(NOT (KX9_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    # Clang's sanitizer runtime lives in the program that loads the plug-in,
    # so a sanitized plug-in has undefined symbols until then.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY KX9_PLUGINS ${name})
endfunction()
