# What `standin validate` tells a user, run on our plug-ins and the broken
# ones: each row runs it with its arguments from an empty folder and
# requires the exit status, every text wanted in what it printed (and in a
# report file, where the row names one) and no text unwanted. No line it
# prints ends in a blank.
#
#   cmake -DRUN="runner;args" -DMODULES=DIR -DBROKEN=DIR -DSUFFIX=.so
#         -DSOURCE=DIR -DSCRATCH=DIR -P check_validator_messages.cmake
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/empty ${SCRATCH}/reports)
file(COPY_FILE ${BROKEN}/broken_sound${SUFFIX} ${SCRATCH}/reports/copy${SUFFIX})
set(M ${MODULES})
set(B ${BROKEN})
set(X ${SUFFIX})
set(W ${SCRATCH}/reports)

# name | arguments (,) | status | wanted (&&) | report file | wanted in it | unwanted
set(rows
  "no data folder given|voicedial|2|note: data folder missing: voicedial opens KX9COM.pbm, looked for as %E%/KX9COM.pbm&&no data folder was given, so the current folder was used&&give the aircraft's folder with --data FOLDER&&standin validate: not validated as asked, the plug-ins' files are missing: voicedial opens KX9COM.pbm&&--data FOLDER names the aircraft's folder|||"
  "no data folder, a plug-in that starts anyway|--only,init,%M%/keyanim%X%|2|note: data folder missing: keyanim opens modules&&KeyMoves.txt, looked for as %E%/modules/pc/KeyMoves.txt|||"
  "a data folder that lacks the file|--data,%W%,--only,init,%M%/voicedial%X%|2|note: the data folder %W% lacks what voicedial opens: KX9COM.pbm, looked for as %W%/KX9COM.pbm|||"
  "the aircraft's folder as the data folder|--data,%S%/aircraft/kx9,--only,init,%M%/voicedial%X%|0|  pass    init|||note:"
  "blocked, not n/a|--only,init,--only,identification,%B%/broken_init_returns_0%X%|1|  blocked identification      needs init, which failed&&0 not applicable, 1 blocked|||n/a"
  "a double free names where its block came from|--only,kill-memory,%B%/broken_double_free%X%|1|HostFree of a block already freed (a double free)&&byte(s) were allocated during|||"
  "a crash gives its address and how to rerun it|--only,time-slices,%B%/broken_crash_in_slice%X%|1|crashed: SIGSEGV at address 0x&&to run this check alone in this process, under a debugger: gdb --args &&validate --isolation none --only time-slices --data %E% --seed 1 %B%/broken_crash_in_slice%X%|||"
  "the rerun runs the check in this process|--isolation,none,--only,exports,--only,init,%B%/broken_sound%X%|0|  pass    exports&&  pass    init|||"
  "a slot is named|--only,service-table-copy,%B%/broken_host_table_after_init%X%|1|service slot 6, SendDataMessage, called through the host's table|||"
  "--json FILE|--json,%W%/report.json,--only,exports,%B%/broken_sound%X%|0|  pass    exports|%W%/report.json|\"description\": \"the library loads and exports&&\"seconds\": |"
  "--json last is standard output|--only,exports,%B%/broken_sound%X%,--json|0|\"result\": \"pass\"|||  pass    exports"
  "--json - is standard output|--json,-,--only,exports,%B%/broken_sound%X%|0|\"result\": \"pass\"|||"
  "--json with a plug-in's name|--modules,%M%,--json,fluidpower,keyanim|2|standin validate: fluidpower is a plug-in's name, not a report file|||"
  "a report never replaces a plug-in|--junit,%W%/copy%X%,--only,exports,%W%/copy%X%|2|would replace the plug-in|||"
  "JUnit says why a case is skipped|--junit,%W%/report.xml,--only,init,--only,identification,%B%/broken_init_returns_0%X%|1||%W%/report.xml|<skipped message=\"blocked: needs init, which failed\"/>&&<property name=\"description\" value=\"DLLInit returns 1|")
set(faults "")
foreach(row IN LISTS rows)
  string(REPLACE "%M%" "${M}" row "${row}")
  string(REPLACE "%B%" "${B}" row "${row}")
  string(REPLACE "%X%" "${X}" row "${row}")
  string(REPLACE "%W%" "${W}" row "${row}")
  string(REPLACE "%S%" "${SOURCE}" row "${row}")
  string(REPLACE "%E%" "${SCRATCH}/empty" row "${row}")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 arguments)
  list(GET fields 2 wanted_status)
  list(GET fields 3 wanted)
  list(GET fields 4 report)
  list(GET fields 5 wanted_in_report)
  list(GET fields 6 unwanted)
  string(REPLACE "," ";" arguments "${arguments}")
  if(report)
    file(REMOVE ${report})
  endif()
  execute_process(COMMAND ${RUN} validate ${arguments}
                  WORKING_DIRECTORY ${SCRATCH}/empty
                  RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(said "${out}${err}")
  set(problems "")
  if(NOT status EQUAL wanted_status)
    list(APPEND problems "status ${status}, not ${wanted_status}")
  endif()
  string(REPLACE "&&" ";" wanted "${wanted}")
  foreach(text IN LISTS wanted)
    string(FIND "${said}" "${text}" at)
    if(at EQUAL -1)
      list(APPEND problems "no \"${text}\"")
    endif()
  endforeach()
  if(unwanted)
    string(FIND "${said}" "${unwanted}" at)
    if(NOT at EQUAL -1)
      list(APPEND problems "\"${unwanted}\" said")
    endif()
  endif()
  if(said MATCHES "[ \t]\r?\n")
    list(APPEND problems "a line ends in a blank")
  endif()
  if(report AND NOT EXISTS ${report})
    list(APPEND problems "no ${report} written")
  elseif(report)
    file(READ ${report} written)
    string(REPLACE "&&" ";" wanted_in_report "${wanted_in_report}")
    foreach(text IN LISTS wanted_in_report)
      string(FIND "${written}" "${text}" at)
      if(at EQUAL -1)
        list(APPEND problems "no \"${text}\" in ${report}")
      endif()
    endforeach()
  endif()
  if(problems)
    list(JOIN problems "; " text)
    list(APPEND faults "${name}: ${text}\n${said}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
