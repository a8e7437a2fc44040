# Runs the Khronos glTF validator (tests/import/gltf_validator) over the glTF files of a
# directory. Without Node.js or without the validator package (which the test
# import.gltf_validator installs where npm reaches its registry) the test is skipped, unless
# VORNOXSG_REQUIRE_GLTF_VALIDATOR is set in the environment (CI sets it).
#   -DNODE=<node or empty> -DSCRIPT=<validate.js> -DVALIDATOR=<dir of the package> -DFILES=<dir>
if(NOT NODE OR NOT EXISTS "${NODE}")
  if(DEFINED ENV{VORNOXSG_REQUIRE_GLTF_VALIDATOR})
    message(FATAL_ERROR "Node.js was not found, and the glTF validator must run "
                        "(VORNOXSG_REQUIRE_GLTF_VALIDATOR): apt-get install nodejs npm")
  endif()
  message(STATUS "glTF validation skipped: Node.js was not found (Debian: apt-get install nodejs npm)")
  return()
endif()
if(NOT EXISTS "${VALIDATOR}/package.json")
  if(DEFINED ENV{VORNOXSG_REQUIRE_GLTF_VALIDATOR})
    message(FATAL_ERROR "the glTF validator is not installed in ${VALIDATOR} "
                        "(import.gltf_validator installs it)")
  endif()
  message(STATUS "glTF validation skipped: the validator is not installed in ${VALIDATOR} "
                 "(import.gltf_validator installs it where npm reaches its registry)")
  return()
endif()
execute_process(COMMAND ${NODE} ${SCRIPT} ${VALIDATOR} ${FILES} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the glTF validator finds errors in the files of ${FILES}")
endif()
