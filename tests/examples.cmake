# The examples, run as a front-end author would run them on generated inputs. Python scripts on
# the host check the outputs; a cross-built example runs through the emulator (wine), which the
# scripts put in front of it. The scripts themselves run on the host's Python, named by its path:
# a command naming an executable target would get the emulator put in front of it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# What the library's exports make of a sound, for comparison with convert_audio's output.
add_executable(audio_reference examples/audio_reference.c)
target_link_libraries(audio_reference PRIVATE pellix polyphase_table)

list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " examples_emulator)
set(examples_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/examples)
set(examples_test_environment CONVERT_AUDIO=$<TARGET_FILE:convert_audio>
    CONVERT_TILES=$<TARGET_FILE:convert_tiles> AUDIO_REFERENCE=$<TARGET_FILE:audio_reference>
    "EXAMPLES_EMULATOR=${examples_emulator}" PYTHONDONTWRITEBYTECODE=1)
foreach(module test_convert_audio test_convert_tiles)
  add_test(NAME examples.${module} COMMAND ${Python3_EXECUTABLE} -m unittest -v ${module}
           WORKING_DIRECTORY ${examples_test_dir})
  set_tests_properties(examples.${module} PROPERTIES ENVIRONMENT "${examples_test_environment}")
endforeach()

# frontend.py loads pellix with ctypes into the host's Python: not a sanitizer-instrumented
# library, whose runtime an uninstrumented interpreter lacks. In the Windows tree it runs
# dravex.exe under wine through a small launcher, reading its CR LF lines and UTF-8 paths;
# the host's Python cannot load pellix.dll, so there the test expects the sentence for a library
# that cannot be loaded in place of the preview.
if(BUILD_DRAVEX AND NOT SANITIZE AND (NOT CMAKE_CROSSCOMPILING OR WIN32))
  set(frontend_dravex $<TARGET_FILE:dravex>)
  set(frontend_library_loads 1)
  if(CMAKE_CROSSCOMPILING)
    set(frontend_dravex ${CMAKE_CURRENT_BINARY_DIR}/dravex-under-emulator)
    set(frontend_library_loads 0)
    file(GENERATE OUTPUT ${frontend_dravex}
         CONTENT "#!/bin/sh\nexec ${examples_emulator} '$<TARGET_FILE:dravex>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
  endif()
  add_test(NAME examples.test_frontend COMMAND ${Python3_EXECUTABLE} -m unittest -v test_frontend
           WORKING_DIRECTORY ${examples_test_dir})
  set(frontend_test_environment DRAVEX=${frontend_dravex} PELLIX=$<TARGET_FILE:pellix>
      PELLIX_LOADS=${frontend_library_loads} SAMPLE=${PROJECT_SOURCE_DIR}/samples/sample.chd
      PYTHONDONTWRITEBYTECODE=1)
  set_tests_properties(examples.test_frontend PROPERTIES ENVIRONMENT "${frontend_test_environment}")
endif()
