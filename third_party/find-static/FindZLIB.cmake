# Answers libchdr's find_package(ZLIB) with the static target that third_party/CMakeLists.txt
# builds from zlib's source package, and with nothing of the system's.
if(NOT TARGET ZLIB::ZLIB)
  message(FATAL_ERROR "ZLIB::ZLIB is defined in third_party/CMakeLists.txt")
endif()
set(ZLIB_FOUND TRUE)
