# dravex against the floor of any extraction (every hunk decompressed, every frame written);
# bench/extractor/run_benchmark.py times them through extractor_measure.
add_executable(extractor_floor extractor/floor.cpp)
target_link_libraries(extractor_floor PRIVATE chdr-static)
if(UNIX)
  add_executable(extractor_measure extractor/measure.cpp)
endif()
