# Installs the Khronos glTF validator of package-lock.json into the build tree (npm ci), once:
# a tree that holds the same lock file is kept. Where npm is missing or cannot reach its
# registry, says so and ends with "glTF validator not installed", which makes ctest skip this
# and the tests that need it, unless VORNOXSG_REQUIRE_GLTF_VALIDATOR is set in the environment
# (CI sets it): then it fails.
#   -DNPM=<npm or empty> -DSOURCE=<tests/import/gltf_validator> -DTARGET=<directory to install in>
function(not_installed why)
  if(DEFINED ENV{VORNOXSG_REQUIRE_GLTF_VALIDATOR})
    message(FATAL_ERROR "the glTF validator must be installed (VORNOXSG_REQUIRE_GLTF_VALIDATOR): "
                        "${why}")
  endif()
  message("glTF validator not installed: ${why}; the glTF files are not validated here")
endfunction()

set(package ${TARGET}/node_modules/gltf-validator/package.json)
if(EXISTS ${package} AND EXISTS ${TARGET}/package-lock.json)
  file(SHA256 ${SOURCE}/package-lock.json wanted)
  file(SHA256 ${TARGET}/package-lock.json installed)
  if(wanted STREQUAL installed)
    message(STATUS "glTF validator already installed in ${TARGET}")
    return()
  endif()
endif()
if(NOT NPM OR NOT EXISTS "${NPM}")
  not_installed("npm was not found (Debian: apt-get install npm)")
  return()
endif()
file(REMOVE_RECURSE ${TARGET})
file(MAKE_DIRECTORY ${TARGET})
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${TARGET})
execute_process(COMMAND ${NPM} ci --prefix ${TARGET} --no-audit --no-fund
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${package})
  file(REMOVE_RECURSE ${TARGET}) # no half tree that a later run would take for installed
  string(REGEX REPLACE "\n+$" "" err "${err}")
  not_installed("npm ci failed (exit ${rc}; no network, or the registry is out of reach):\n${err}")
  return()
endif()
message(STATUS "glTF validator installed in ${TARGET}")
