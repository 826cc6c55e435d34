# Writes SHA256SUMS at the top of the installed release: one line per file,
# "HASH  PATH" with forward slashes, sorted by path. The debug files are a
# release of their own and are left out.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
list(FILTER files EXCLUDE REGEX "(^SHA256SUMS$|\\.debug$)")
list(SORT files)
set(text "")
foreach(file IN LISTS files)
  file(SHA256 "${root}/${file}" hash)
  string(APPEND text "${hash}  ${file}\n")
endforeach()
file(WRITE "${root}/SHA256SUMS" "${text}")
message(STATUS "Checksums: ${root}/SHA256SUMS")
