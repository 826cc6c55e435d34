# make_sounds' command line: each row runs it with its arguments and requires
# the exit status and a text in what it printed.
#
#   cmake -DPROGRAM=path/to/make_sounds -DSCRATCH=DIR -P check_make_sounds.cmake
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/sound)
file(WRITE ${SCRATCH}/a-file.txt "not a folder\n")

# name | arguments (comma-separated) | status | text
set(rows
  "help|--help|0|Example: make_sounds aircraft/kx9/sound"
  "help names the argument|--help|0|FOLDER"
  "no folder|<none>|2|FOLDER is required"
  "two folders|${SCRATCH}/sound,${SCRATCH}/sound|2|The following argument was not expected"
  "unknown option|--loud,${SCRATCH}/sound|2|--loud"
  "missing folder|${SCRATCH}/none|2|${SCRATCH}/none is not a folder"
  "a file, not a folder|${SCRATCH}/a-file.txt|2|a-file.txt is not a folder"
  "writes the sounds|${SCRATCH}/sound|0|${SCRATCH}/sound/flaps.wav: ")
set(faults "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 arguments)
  list(GET fields 2 wanted_status)
  list(GET fields 3 wanted_text)
  if(arguments STREQUAL "<none>")
    set(arguments "")
  else()
    string(REPLACE "," ";" arguments "${arguments}")
  endif()
  execute_process(COMMAND ${PROGRAM} ${arguments}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  string(FIND "${out}${err}" "${wanted_text}" at)
  if(NOT status EQUAL wanted_status OR at EQUAL -1)
    list(APPEND faults
         "${name}: status ${status} (wanted ${wanted_status}), output:\n${out}${err}")
  endif()
endforeach()
foreach(sound canopy geardoor flaps)
  if(NOT EXISTS ${SCRATCH}/sound/${sound}.wav)
    list(APPEND faults "no ${sound}.wav written")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
