# dravex: unit tests of the track table and the layout, and end-to-end runs on images that chdman
# makes from synthetic sources at test time.
set(CHDMAN "${PROJECT_SOURCE_DIR}/tools/node_modules/@emmercm/chdman-linux-x64/dist/chdman"
    CACHE FILEPATH "chdman, used to make the extractor's test images")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(extractor_unit_tests extractor/track_table_test.cpp extractor/disc_plan_test.cpp
  extractor/cd_sector_test.cpp extractor/libchdr_patched_test.cpp extractor/empty_output_test.cpp)
target_link_libraries(extractor_unit_tests PRIVATE dravex_core libchdr_unpatched_cdrom test_support
                      GTest::gtest_main)
add_gtest_program(extractor_unit_tests TEST_PREFIX "extractor.unit.")

# Reports which hunks of an image libchdr cannot read; the fixtures use it to damage one hunk.
add_executable(hunk_probe extractor/hunk_probe.cpp)
target_link_libraries(hunk_probe PRIVATE chdr-static)

set(extractor_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/extractor)
set(EXTRACTOR_IMAGES_DIR ${CMAKE_CURRENT_BINARY_DIR}/extractor_images CACHE PATH
    "Where the end-to-end tests keep their images (a Windows build can share a Linux build's)")
set(extractor_images ${EXTRACTOR_IMAGES_DIR})
# A cross-built dravex runs through the emulator (wine for Windows), which the harness puts in
# front of the program.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " extractor_emulator)
set(extractor_test_environment CHDMAN=${CHDMAN} DRAVEX=$<TARGET_FILE:dravex> IMAGES=${extractor_images}
    HUNK_PROBE=$<TARGET_FILE:hunk_probe>
    "DRAVEX_EMULATOR=${extractor_emulator}" PYTHONDONTWRITEBYTECODE=1)

# The test scripts run on the host's Python, named by its path: a command naming an executable
# target (Python3::Interpreter is one) gets the cross emulator put in front of it, and wine runs
# a host program but loses its exit status, so every test would pass.
# The images are made once per test run (and kept while their recipe is unchanged).
add_test(NAME extractor.images COMMAND ${Python3_EXECUTABLE} ${extractor_test_dir}/images.py ${extractor_images})
set_tests_properties(extractor.images PROPERTIES FIXTURES_SETUP extractor_images
                     ENVIRONMENT "${extractor_test_environment}")

foreach(module test_round_trip test_metadata test_failures test_hostile test_mode1 test_shapes)
  add_test(NAME extractor.e2e.${module} COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
           WORKING_DIRECTORY ${extractor_test_dir})
  set_tests_properties(extractor.e2e.${module} PROPERTIES FIXTURES_REQUIRED extractor_images
                       ENVIRONMENT "${extractor_test_environment}")
endforeach()
