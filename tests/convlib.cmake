# The library as a deliverable: what it exports, what it may not contain, and how consumers
# build against the installed files. Sanitizer builds instrument the objects (their runtime adds
# data and constructors) and cannot be loaded by an uninstrumented consumer, so these checks
# belong to the plain build.
if(NOT SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME pellix_library_contents
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_library.sh
            $<TARGET_FILE:pellix> "$<TARGET_OBJECTS:pellix_objects>")
  add_test(NAME pellix_install_consumers
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_install.sh
            ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/install-check
            ${CMAKE_CURRENT_SOURCE_DIR}/consumer ${CMAKE_C_COMPILER} ${CMAKE_COMMAND}
            "${CMAKE_TOOLCHAIN_FILE}" "${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()

# The same bits everywhere: every export over edge-heavy rounds, hashed and compared with the
# hashes in export_hashes.txt, in every tree (under wine or qemu in the cross builds) and with
# the portable build's plain paths.
add_executable(export_hashes export_hashes.cpp)
target_link_libraries(export_hashes PRIVATE pellix)
add_executable(export_hashes_portable export_hashes.cpp)
target_link_libraries(export_hashes_portable PRIVATE pellix_portable)
foreach(program export_hashes export_hashes_portable)
  if(NOT MSVC)
    target_compile_options(${program} PRIVATE -ffp-contract=off)
  endif()
  add_test(NAME pellix.${program} COMMAND ${program} ${CMAKE_CURRENT_SOURCE_DIR}/export_hashes.txt)
endforeach()

# Every export in each rounding mode, with subnormals flushed to zero or not, each buffer against
# inaccessible pages: over the internals (each path of the resampler) and over the portable build.
# The models must round in the state the test sets: no contraction, and no arithmetic folded or
# moved across the changes of mode.
add_library(caller_fp_states_objects OBJECT caller_fp_states.cpp)
target_link_libraries(caller_fp_states_objects PRIVATE pellix_internal test_support GTest::gtest)
if(NOT MSVC)
  target_compile_options(caller_fp_states_objects PRIVATE -ffp-contract=off -frounding-math)
endif()
add_executable(caller_fp_states $<TARGET_OBJECTS:caller_fp_states_objects>)
target_link_libraries(caller_fp_states PRIVATE pellix_internal GTest::gtest_main)
add_gtest_program(caller_fp_states)
add_executable(caller_fp_states_portable $<TARGET_OBJECTS:caller_fp_states_objects>)
target_link_libraries(caller_fp_states_portable PRIVATE pellix_portable GTest::gtest_main)
add_gtest_program(caller_fp_states_portable TEST_PREFIX "portable.")

# The header's promises beside the exports: the version macros against this build's release
# version, and NULL where a call reaches no buffer. In C, as callers compile the header.
add_executable(header_contract header_contract.c)
target_link_libraries(header_contract PRIVATE pellix)
add_test(NAME pellix.header_contract COMMAND header_contract ${PROJECT_VERSION})
