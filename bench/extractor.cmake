# dravex against the floor of any extraction (every hunk decompressed, every frame written);
# run bench/extractor/run_benchmark.py to time them.
add_executable(extractor_floor extractor/floor.cpp)
target_link_libraries(extractor_floor PRIVATE PkgConfig::CHDR)
