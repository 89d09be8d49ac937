# What a release archive holds beside the installed binaries, as the install component
# `archive`, which a plain install leaves out: the bundlers' README for this platform, dravex's
# document and the formats, the examples' sources, the sample image, the bindings, our license
# and the licenses of the libraries linked into the shipped binaries. scripts/release installs the tree, then this
# component, into the archive's folder.
if(WIN32)
  set(archive_kind windows)
  set(archive_platform "Windows x86-64")
  set(archive_arch x86-64)
  set(archive_licenses libchdr lzma-sdk dr_flac zlib zstd mingw-w64-runtime gcc-runtime)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(archive_kind linux)
  set(archive_platform "Linux arm64")
  set(archive_arch "64-bit Arm (arm64, aarch64)")
  set(archive_licenses libchdr lzma-sdk dr_flac zlib zstd glibc gcc-runtime)
else()
  set(archive_kind linux)
  set(archive_platform "Linux x86-64")
  set(archive_arch x86-64)
  set(archive_licenses libchdr lzma-sdk dr_flac zlib zstd glibc gcc-runtime)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(archive_machine aarch64)
else()
  set(archive_machine x86_64)
endif()

install(FILES LICENSE DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES bindings/pellix.py bindings/Pellix.cs DESTINATION bindings
        COMPONENT archive EXCLUDE_FROM_ALL)
# The sample image, so that a bundler can try dravex from the archive at once.
install(FILES samples/sample.chd DESTINATION samples COMPONENT archive EXCLUDE_FROM_ALL)
# The examples' sources with their modes (frontend.py is a program), less their build file.
install(DIRECTORY examples/ DESTINATION examples USE_SOURCE_PERMISSIONS
        COMPONENT archive EXCLUDE_FROM_ALL PATTERN CMakeLists.txt EXCLUDE)
# The files made from the templates need the installed dravex (its kernel note) and the C
# library's Debian package, so they are written at install time.
install(CODE "
  set(SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(VERSION \"${PROJECT_VERSION}\")
  set(SOVERSION \"${PROJECT_VERSION_MAJOR}\")
  set(KIND \"${archive_kind}\")
  set(PLATFORM \"${archive_platform}\")
  set(ARCH \"${archive_arch}\")
  set(MACHINE \"${archive_machine}\")
  set(LICENSES \"${archive_licenses}\")
  set(C_COMPILER \"${CMAKE_C_COMPILER}\")
  set(READELF \"${CMAKE_READELF}\")
  include(\"${PROJECT_SOURCE_DIR}/packaging/archive_files.cmake\")"
  COMPONENT archive EXCLUDE_FROM_ALL)
