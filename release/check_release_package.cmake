# Makes the release archives into WORK_DIR and checks them as a user gets
# them: each archive's contents list against the expected one, the SHA-256
# beside each archive and SHA256SUMS inside, every shipped binary stripped
# with a debug link to its split-off debug file, the DLLs' exports and
# imports, and the packaged stand-in host checking and running the packaged
# sample aircraft with the packaged plug-ins.
#
# cmake -DBINARY_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DRELEASE=NAME
#       -DOBJDUMP=... "-DPLUGINS=a;b" "-DWINE=runner;prefix" -P this
set(failures "")
function(fail)
  string(CONCAT text ${ARGN})
  set(failures ${failures} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
execute_process(
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${BINARY_DIR}/CPackConfig.cmake
          -B ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()

foreach(archive ${RELEASE} ${RELEASE}-debug)
  set(zip ${WORK_DIR}/${archive}.zip)
  if(NOT EXISTS ${zip})
    fail("${archive}.zip was not made")
    continue()
  endif()
  # The archive's own checksum file, as sha256sum writes it.
  file(SHA256 ${zip} hash)
  file(READ ${zip}.sha256 line)
  if(NOT line MATCHES "^${hash}  ${archive}\\.zip\n?$")
    fail("${archive}.zip.sha256 does not match the archive: ${line}")
  endif()

  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  string(REPLACE "\n" ";" listing "${listing}")
  list(FILTER listing EXCLUDE REGEX "(^$|/$)")  # files only
  list(SORT listing)
  string(REPLACE "${RELEASE}-debug" "contents-debug" list_name "${archive}")
  string(REPLACE "${RELEASE}" "contents-release" list_name "${list_name}")
  file(STRINGS ${SOURCE_DIR}/release/${list_name}.txt expected
       REGEX "^[^#]")
  list(TRANSFORM expected REPLACE "^RELEASE/" "${RELEASE}/")
  list(SORT expected)
  if(NOT listing STREQUAL expected)
    set(extra ${listing})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${listing})
    fail("${archive}.zip differs from release/${list_name}.txt: "
         "unexpected '${extra}', missing '${missing}'")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip}
                  WORKING_DIRECTORY ${WORK_DIR}/unpacked)
endforeach()

set(root ${WORK_DIR}/unpacked/${RELEASE})
if(NOT IS_DIRECTORY ${root}/aircraft/kx9/data)
  fail("the aircraft's data folder is not in the release")
endif()

# SHA256SUMS covers every file of the release archive, each hash right.
file(STRINGS ${root}/SHA256SUMS sums)
set(summed "")
foreach(line IN LISTS sums)
  if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
    fail("SHA256SUMS: malformed line '${line}'")
    continue()
  endif()
  set(file ${CMAKE_MATCH_2})
  list(APPEND summed ${RELEASE}/${file})
  file(SHA256 ${root}/${file} hash)
  if(NOT hash STREQUAL CMAKE_MATCH_1)
    fail("SHA256SUMS: wrong hash for ${file}")
  endif()
endforeach()
file(STRINGS ${SOURCE_DIR}/release/contents-release.txt release_files
     REGEX "^[^#]")
list(TRANSFORM release_files REPLACE "^RELEASE/" "${RELEASE}/")
list(REMOVE_ITEM release_files ${RELEASE}/SHA256SUMS)
list(SORT release_files)
list(SORT summed)
if(NOT summed STREQUAL release_files)
  fail("SHA256SUMS does not list exactly the release's files")
endif()

# Stripped: no debug sections, a debug link to NAME.debug, and the debug
# file beside it holds them.
file(GLOB binaries ${root}/modules/*.dll ${root}/*.exe)
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  execute_process(COMMAND ${OBJDUMP} -h ${binary} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.debug_")
    fail("${name} still holds debug sections")
  endif()
  if(NOT sections MATCHES "\\.gnu_debuglink")
    fail("${name} has no debug link")
  endif()
  execute_process(COMMAND ${OBJDUMP} -h ${binary}.debug
                  OUTPUT_VARIABLE sections)
  if(NOT sections MATCHES "\\.debug_info")
    fail("${name}.debug holds no debug information")
  endif()
  file(SIZE ${binary} size)
  message(STATUS "${name}: ${size} bytes")
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DMODULE_DIR=${root}/modules
          "-DPLUGINS=${PLUGINS}"
          -P ${SOURCE_DIR}/tests/check_dll_exports.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  fail("the stripped DLLs fail the export and import check:\n${output}")
endif()

# The packaged host checks and runs the packaged aircraft with the packaged
# plug-ins.
execute_process(
  COMMAND ${WINE} ${root}/standin.exe check ${root}/aircraft/kx9/aircraft.txt
          --strict
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  fail("the packaged sample aircraft does not pass the check:\n${output}")
endif()
execute_process(
  COMMAND ${WINE} ${root}/standin.exe run ${root}/aircraft/kx9/aircraft.txt
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES " 0 error\\(s\\)")
  fail("the packaged sample aircraft does not run cleanly:\n${output}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "release check failed:\n  ${text}")
endif()
message(STATUS "release ${RELEASE}: contents, checksums, stripping, exports "
               "and the packaged run are as expected")
