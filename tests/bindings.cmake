# The bindings in bindings/ (pellix.py, Pellix.cs): each runs every export on the header's
# examples and compares with binding_reference, which makes the same calls from C, then checks
# that refused input is refused before the library is reached. They load the library into the
# host's Python or mono: not a Windows DLL, and not a sanitizer-instrumented library, whose
# runtime an uninstrumented interpreter lacks.
if(NOT SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  add_executable(binding_reference bindings/binding_reference.c)
  target_link_libraries(binding_reference PRIVATE pellix)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME bindings.python COMMAND ${Python3_EXECUTABLE} -m unittest -v test_pellix_py
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/bindings)
  set(python_binding_environment PELLIX=$<TARGET_FILE:pellix>
      REFERENCE=$<TARGET_FILE:binding_reference> PYTHONDONTWRITEBYTECODE=1)
  set_tests_properties(bindings.python PROPERTIES ENVIRONMENT "${python_binding_environment}")

  # C# with Debian's mono (mono-mcs, mono-runtime), when it is installed; the test command
  # requires it under CI. The binding is compiled as C# 5, the oldest language it promises.
  find_program(MCS_PROGRAM mcs)
  find_program(MONO_PROGRAM mono)
  if(MCS_PROGRAM AND MONO_PROGRAM)
    set(csharp_test ${CMAKE_CURRENT_BINARY_DIR}/bindings/PellixTest.exe)
    set(csharp_sources ${PROJECT_SOURCE_DIR}/bindings/Pellix.cs
        ${CMAKE_CURRENT_SOURCE_DIR}/bindings/PellixTest.cs)
    add_custom_command(OUTPUT ${csharp_test}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/bindings
      COMMAND ${MCS_PROGRAM} -nologo -langversion:5 -warnaserror -out:${csharp_test}
              ${csharp_sources}
      DEPENDS ${csharp_sources} VERBATIM)
    add_custom_target(pellix_csharp_test ALL DEPENDS ${csharp_test})
    add_test(NAME bindings.csharp
             COMMAND ${MONO_PROGRAM} ${csharp_test} $<TARGET_FILE:binding_reference>)
    set_tests_properties(bindings.csharp PROPERTIES ENVIRONMENT
      "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:pellix>")
    # The same refusals in a process that cannot load pellix: each must come from the binding.
    add_test(NAME bindings.csharp_refuses_before_the_call
             COMMAND ${MONO_PROGRAM} ${csharp_test} --no-library)
  endif()
endif()
