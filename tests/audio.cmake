# Audio family: VAG decoding, resampling and gain, AICA encoding.
set(audio_test_sources audio_vag.cpp audio_resample.cpp audio_scale.cpp audio_aica.cpp
    audio_pipeline.cpp)
add_executable(audio_tests ${audio_test_sources})
target_link_libraries(audio_tests PRIVATE pellix test_support polyphase_table GTest::gtest_main)
if(NOT MSVC)
  # The models in support/audio_reference.h must round like the library: no fused multiply-adds.
  target_compile_options(audio_tests PRIVATE -ffp-contract=off)
endif()
add_gtest_program(audio_tests)

# Each implementation of the resampler, reached through pellix_internal, against the model.
add_executable(audio_resample_paths audio_resample_paths.cpp)
target_link_libraries(audio_resample_paths PRIVATE pellix_internal test_support GTest::gtest_main)
if(NOT MSVC)
  target_compile_options(audio_resample_paths PRIVATE -ffp-contract=off)
endif()
add_gtest_program(audio_resample_paths)

# Conversions from double to integer are undefined when the value does not fit, and the usual
# undefined-behaviour sanitizer does not check them. This build compiles the resampler's
# portable path itself with that check, so the guards on positions and products are exercised
# where an out-of-range conversion would stop the test. (The sanitizer has no Windows runtime
# in the mingw-w64 toolchain.)
if(NOT MSVC AND NOT MINGW)
  add_executable(audio_resample_checked audio_resample.cpp audio_scale.cpp
    ${PROJECT_SOURCE_DIR}/convlib/audio/resample.cpp ${PROJECT_SOURCE_DIR}/convlib/audio/scale.cpp)
  target_include_directories(audio_resample_checked PRIVATE ${PROJECT_SOURCE_DIR}/convlib)
  target_compile_definitions(audio_resample_checked PRIVATE PELLIX_AUDIO_PORTABLE PELLIX_STATIC)
  target_compile_options(audio_resample_checked PRIVATE ${PELLIX_COMPILE_OPTIONS}
    -fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
  target_link_options(audio_resample_checked PRIVATE -fsanitize=float-cast-overflow)
  target_link_libraries(audio_resample_checked PRIVATE test_support GTest::gtest_main)
  add_gtest_program(audio_resample_checked TEST_PREFIX "portable_checked.")
endif()
