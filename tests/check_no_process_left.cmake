# Runs `standin validate` on plug-ins that start processes of their own,
# which note their ids in the file $KX9_LEFT_PROCESSES names, and requires
# that none of those processes outlives the validation (one that is only
# waiting to be reaped by whoever adopted it counts as gone).
#
#   cmake -DRUN="runner;args" -DPLUGINS="path;..." -DOPTIONS="--timeout;5"
#         -DLIST=FILE -P check_no_process_left.cmake
file(REMOVE ${LIST})
set(ENV{KX9_LEFT_PROCESSES} ${LIST})
execute_process(
  COMMAND ${RUN} validate ${OPTIONS} ${PLUGINS}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status EQUAL 0 AND NOT status EQUAL 1)
  message(FATAL_ERROR "standin validate exited with ${status}")
endif()
if(NOT EXISTS ${LIST})
  message(FATAL_ERROR "no plug-in noted a process: nothing was proven")
endif()
file(STRINGS ${LIST} pids)
list(LENGTH pids started)
# A process killed a moment ago may still be on its way out.
set(left "")
foreach(attempt RANGE 50)
  set(left "")
  foreach(pid IN LISTS pids)
    if(EXISTS /proc/${pid}/stat)
      file(READ /proc/${pid}/stat stat)
      if(NOT stat MATCHES "\\) Z ")
        list(APPEND left ${pid})
      endif()
    endif()
  endforeach()
  if(NOT left)
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(left)
  foreach(pid IN LISTS left)
    execute_process(COMMAND kill -9 ${pid})
  endforeach()
  message(FATAL_ERROR "processes outlived standin validate: ${left}")
endif()
message("all ${started} processes the plug-ins started ended with their checks")
