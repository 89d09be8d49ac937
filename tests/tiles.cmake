# Tile family: twiddling, the tile LZ codec and tile bank conversion. The internals are reached
# through pellix_internal; the export-level tests link the shared library itself.
add_executable(tiles_twiddle_test tiles_twiddle_test.cpp)
target_link_libraries(tiles_twiddle_test PRIVATE pellix GTest::gtest_main)
add_gtest_program(tiles_twiddle_test)

# Compiled once and linked twice: over pellix_internal, and (below) over the portable build.
add_library(tiles_lz_test_objects OBJECT tiles_lz_test.cpp)
target_link_libraries(tiles_lz_test_objects PRIVATE pellix_internal test_support GTest::gtest)
add_executable(tiles_lz_test $<TARGET_OBJECTS:tiles_lz_test_objects>)
target_link_libraries(tiles_lz_test PRIVATE pellix_internal GTest::gtest_main)
add_gtest_program(tiles_lz_test)

add_executable(tiles_bank_test tiles_bank_test.cpp)
target_link_libraries(tiles_bank_test PRIVATE pellix_internal test_support GTest::gtest_main)
add_gtest_program(tiles_bank_test)

# The encoder's portable path (the one used where SSE2 is missing), in the portable build of the
# library, through the same tests.
add_executable(tiles_lz_portable_test $<TARGET_OBJECTS:tiles_lz_test_objects>)
target_link_libraries(tiles_lz_portable_test PRIVATE pellix_portable GTest::gtest_main)
add_gtest_program(tiles_lz_portable_test TEST_PREFIX "portable.")
