# Cross-compiling for 64-bit Arm Linux with Debian 12's cross compiler (g++-aarch64-linux-gnu),
# which brings its own C library and libstdc++ for the target under /usr/aarch64-linux-gnu. The
# machine's own package set-up is untouched: libchdr, zlib and zstd come from third_party/ as
# on every platform.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(aarch64_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${aarch64_triple}-gcc)
set(CMAKE_CXX_COMPILER ${aarch64_triple}-g++)

# Libraries and headers only from the target's side, so no x86-64 library can leak in.
set(CMAKE_FIND_ROOT_PATH /usr/${aarch64_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under qemu's user-mode emulation (cmake/qemu-aarch64-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64-run)
