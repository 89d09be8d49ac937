# Install-time part of the component `archive` (packaging/archive.cmake): README,
# THIRD_PARTY_LICENSES and docs/ in the archive's folder, from the templates.
set(stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(source_archive "dravex-pellix-${VERSION}-source.tar.gz")

# The bundlers' README: the placeholders filled in, and the lines starting "@<machine> " kept
# (without the mark) only in that machine's archive.
set(kernel "")
if(KIND STREQUAL "linux")
  execute_process(COMMAND ${READELF} -n ${stage}/bin/dravex OUTPUT_VARIABLE notes
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "OS: Linux, ABI: ([0-9]+\\.[0-9]+)" kernel "${notes}")
  set(kernel "${CMAKE_MATCH_1}")
endif()
file(READ ${SOURCE_DIR}/packaging/README.${KIND}.in readme)
string(REPLACE "\n@${MACHINE} " "\n" readme "${readme}")
string(REGEX REPLACE "\n@[a-z0-9_]* [^\n]*" "" readme "${readme}")
string(REPLACE [[@VERSION@]] "${VERSION}" readme "${readme}")
string(REPLACE [[@PLATFORM@]] "${PLATFORM}" readme "${readme}")
string(REPLACE [[@SOVERSION@]] "${SOVERSION}" readme "${readme}")
string(REPLACE [[@ARCH@]] "${ARCH}" readme "${readme}")
string(REPLACE [[@KERNEL@]] "${kernel}" readme "${readme}")
file(WRITE ${stage}/README "${readme}")

# dravex's document and the formats, their link to the header pointed at include/.
foreach(document dravex.md formats.md)
  file(READ ${SOURCE_DIR}/docs/${document} text)
  string(REPLACE "](../convlib/pellix.h)" "](../include/pellix.h)" text "${text}")
  file(WRITE ${stage}/docs/${document} "${text}")
endforeach()

# The Debian package whose libc.a the compiler links into the static dravex, and the source
# package it is built from, for the C library's license: a bundler needs that exact source.
set(c_library "")
if(KIND STREQUAL "linux")
  execute_process(COMMAND ${C_COMPILER} -print-file-name=libc.a OUTPUT_VARIABLE libc
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(REAL_PATH "${libc}" libc)
  execute_process(COMMAND dpkg-query -S ${libc} OUTPUT_VARIABLE owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE ": .*" "" package "${owner}")
  execute_process(
    COMMAND dpkg-query -W "-f=the Debian 12 package \${Package} \${Version},\\n  built from the Debian 12 source package \${source:Package} \${source:Version}"
            ${package}
    OUTPUT_VARIABLE c_library COMMAND_ERROR_IS_FATAL ANY)
  # The cross toolchain's C library is built from the sources of Debian's own glibc package.
  execute_process(COMMAND dpkg-query -W "-f=\${Version}" ${package} OUTPUT_VARIABLE built
                  COMMAND_ERROR_IS_FATAL ANY)
  if(built MATCHES "^(.*)cross")
    string(APPEND c_library "\n  from the sources of the glibc package ${CMAKE_MATCH_1}")
  endif()
endif()

# The license of every library linked into a shipped binary, separated by a line of "=".
string(REPEAT "=" 79 rule)
set(licenses "")
set(first TRUE)
foreach(name IN LISTS LICENSES)
  if(NOT first)
    string(APPEND licenses "\n${rule}\n\n")
  endif()
  set(first FALSE)
  file(READ ${SOURCE_DIR}/packaging/licenses/${name}.txt text)
  string(REPLACE [[@SOURCE_ARCHIVE@]] "${source_archive}" text "${text}")
  string(REPLACE [[@C_LIBRARY@]] "${c_library}" text "${text}")
  string(APPEND licenses "${text}")
endforeach()
file(WRITE ${stage}/THIRD_PARTY_LICENSES "${licenses}")
