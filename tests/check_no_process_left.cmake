# Runs `standin validate` on plug-ins that start processes of their own,
# which note their ids in the file $KX9_LEFT_PROCESSES names, and requires
# that none of those processes outlives the validation (one that is only
# waiting to be reaped by whoever adopted it counts as gone).
#
#   cmake -DRUN="runner;args" -DPLUGINS="path;..." -DORPHANING="path;..."
#         -DOPTIONS="--timeout;5" -DLIST=FILE -P check_no_process_left.cmake
#
# PLUGINS' processes stay below the check's process, wherever they move.
# ORPHANING's are orphaned, or outlive a check that crashes: only a system
# that hands orphans to standin lets it follow them, so where standin notes
# that this one does not (an emulator that lacks it), they are ended here
# and said not to be proven, rather than held against it.

# Validates the plug-ins; the ids of the processes they started that are
# still there go to the variable named by out.
function(validate_and_look plugins list out)
  file(REMOVE ${list})
  # The plug-ins only add to the list: its folder must be there.
  get_filename_component(folder ${list} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  set(ENV{KX9_LEFT_PROCESSES} ${list})
  execute_process(
    COMMAND ${RUN} validate ${OPTIONS} ${plugins}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message("${output}${errors}")
  if(NOT status EQUAL 0 AND NOT status EQUAL 1)
    message(FATAL_ERROR "standin validate exited with ${status}")
  endif()
  if(NOT EXISTS ${list})
    message(FATAL_ERROR "no plug-in noted a process: nothing was proven")
  endif()
  file(STRINGS ${list} pids)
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
  foreach(pid IN LISTS left)
    execute_process(COMMAND kill -9 ${pid})
  endforeach()
  list(LENGTH pids started)
  set(${out} "${left}" PARENT_SCOPE)
  set(${out}_started ${started} PARENT_SCOPE)
  set(${out}_unfollowed FALSE PARENT_SCOPE)
  if("${errors}" MATCHES "hands no orphaned process")
    set(${out}_unfollowed TRUE PARENT_SCOPE)
  endif()
endfunction()

validate_and_look("${PLUGINS}" ${LIST} left)
if(left)
  message(FATAL_ERROR "processes outlived standin validate: ${left}")
endif()
message("all ${left_started} processes the plug-ins started ended with their "
        "checks")

if(ORPHANING)
  validate_and_look("${ORPHANING}" ${LIST}.orphans left)
  if(left AND left_unfollowed)
    message("not proven on this system, which hands no orphan to standin: "
            "processes ${left} outlived standin validate (ended now)")
  elseif(left)
    message(FATAL_ERROR "processes outlived standin validate: ${left}")
  else()
    message("all ${left_started} processes the orphaning plug-ins started "
            "ended with their checks")
  endif()
endif()
