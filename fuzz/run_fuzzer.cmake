# Runs one libFuzzer program for a bounded time on a scratch copy of its seed corpus (so that the
# seeds stay as committed) and, when it finds no fault, writes the stamp that tells the build
# the target has fuzzed clean since its program and seeds last changed. On a fault, the last
# lines of its log, and the build fails.
# cmake -DFUZZER=<program> -DCORPUS=<seed folder> -DSECONDS=<n> -DSTAMP=<file> -P run_fuzzer.cmake
get_filename_component(name ${FUZZER} NAME)
set(scratch ${STAMP}.corpus)
set(log ${STAMP}.log)
file(REMOVE_RECURSE ${scratch} ${STAMP})
file(COPY ${CORPUS}/ DESTINATION ${scratch})
set(ENV{ASAN_OPTIONS} detect_leaks=1:abort_on_error=1)
set(ENV{UBSAN_OPTIONS} print_stacktrace=1:halt_on_error=1)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2048
          -print_final_stats=0 ${scratch}
  RESULT_VARIABLE result OUTPUT_FILE ${log} ERROR_FILE ${log})
file(REMOVE_RECURSE ${scratch})
if(NOT result EQUAL 0)
  execute_process(COMMAND tail -n 60 ${log} OUTPUT_VARIABLE tail)
  message(FATAL_ERROR "${name} found a fault:\n${tail}")
endif()
execute_process(COMMAND tail -n 1 ${log} OUTPUT_VARIABLE last OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE ${log})
message(STATUS "${name}: ${last}")
file(WRITE ${STAMP} "${SECONDS}\n")
