# Plug-in code is optimised as one program in the optimised builds: the
# frame's service forwarders, the shared relay code and each deliverable's
# parameters then inline into its callbacks, as if written in one file,
# while the slot numbers stay in the frame's own sources.
include(CheckIPOSupported)
check_ipo_supported(RESULT KX9_PLUGIN_IPO OUTPUT kx9_ipo_output LANGUAGES CXX)
if(NOT KX9_PLUGIN_IPO)
  message(STATUS "Plug-ins built without link-time optimisation: "
                 "${kx9_ipo_output}")
endif()

# kx9_plugin_code(TARGET): code that goes into plug-ins (the frame, shared
# plug-in libraries, the deliverables): only the five exports are visible,
# and the optimised builds optimise across its files.
function(kx9_plugin_code target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(KX9_PLUGIN_IPO)
    set_target_properties(${target} PROPERTIES
      INTERPROCEDURAL_OPTIMIZATION_RELEASE ON
      INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON
      INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
  endif()
endfunction()

# kx9_add_plugin(NAME SOURCES...): one deliverable, built as NAME.so or
# NAME.dll (no "lib" prefix) in the shared modules folder. The frame library
# is linked whole so that its exports are kept; nothing else is exported.
function(kx9_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,frame>"
                        kestrel_identity)
  kx9_plugin_code(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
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
