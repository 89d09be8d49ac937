# The library as a deliverable: what it exports, what it may not contain, and how consumers
# build against the installed files. Sanitizer builds instrument the objects (their runtime adds
# data and constructors) and cannot be loaded by an uninstrumented consumer, so these checks
# belong to the plain build.
if(NOT SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME pellix_library_contents
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_library.sh
            $<TARGET_FILE:pellix> "$<TARGET_OBJECTS:pellix_objects>")
  add_test(NAME pellix_install_consumers
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_install.sh
            ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/install-check
            ${CMAKE_CURRENT_SOURCE_DIR}/consumer ${CMAKE_C_COMPILER} ${CMAKE_COMMAND})
endif()
