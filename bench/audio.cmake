# Audio family: throughput benchmarks, and the driver that counts instructions per sample.
# bench/audio_peers/run_peers.py compares the exports with ffmpeg, libsoxr and libsamplerate.
add_executable(audio_bench audio_bench.cpp)
target_link_libraries(audio_bench PRIVATE pellix polyphase_table benchmark::benchmark)

# Each implementation of the resampler, reached through pellix_internal.
add_executable(audio_paths_bench audio_paths_bench.cpp)
target_link_libraries(audio_paths_bench PRIVATE pellix_internal polyphase_table benchmark::benchmark)

add_executable(instr_audio instr_audio.cpp)
target_link_libraries(instr_audio PRIVATE pellix polyphase_table)
