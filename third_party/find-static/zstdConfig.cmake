# Answers libchdr's find_package(zstd) with the static target that third_party/CMakeLists.txt
# defines, and with nothing shared.
if(NOT TARGET zstd::libzstd_static)
  message(FATAL_ERROR "zstd::libzstd_static is defined in third_party/CMakeLists.txt")
endif()
set(zstd_FOUND TRUE)
