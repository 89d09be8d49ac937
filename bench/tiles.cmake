# Tile family: Google Benchmark throughput, and the driver that bench/count-instructions runs
# under callgrind. Both link the shared library, as its users do.
add_executable(tiles_bench tiles_bench.cpp)
target_link_libraries(tiles_bench PRIVATE pellix benchmark::benchmark)

add_executable(instr_tiles instr_tiles.cpp)
target_link_libraries(instr_tiles PRIVATE pellix)
