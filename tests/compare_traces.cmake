# Compares the Windows build's trace of the sample with the Linux build's:
# cmake -DLINUX_TRACE=... -DWINDOWS_TRACE=... -P compare_traces.cmake
if(NOT EXISTS "${LINUX_TRACE}")
  message("no Linux trace to compare: ${LINUX_TRACE} (test linux-i686 first)")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${LINUX_TRACE}"
                        "${WINDOWS_TRACE}"
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff "${LINUX_TRACE}" "${WINDOWS_TRACE}"
                  OUTPUT_VARIABLE difference)
  string(SUBSTRING "${difference}" 0 4000 difference)
  message(FATAL_ERROR "the Windows build's trace differs from the Linux "
                      "build's:\n${difference}")
endif()
message(STATUS "the Windows and Linux traces are identical")
