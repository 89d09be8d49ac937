# Windows: gives `target` (file `file_name`, of type VFT_APP or VFT_DLL) a VERSIONINFO resource
# with the project's version and `description`. Further arguments are resource lines put in the
# same resource script (dravex's manifest).
function(add_version_resource target file_name file_type description)
  set(VERSION_TARGET ${target})
  set(VERSION_FILE_NAME ${file_name})
  set(VERSION_FILE_TYPE ${file_type})
  set(VERSION_DESCRIPTION ${description})
  list(JOIN ARGN "\n" EXTRA_RESOURCES)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
endfunction()
