# Checks shared by the CMake test scripts (run with cmake -P): each stops the script with a
# message that shows what was expected and what came instead.

# tool(<expected exit code> <stdout var> <stderr var> <arguments...>) runs ${TOOL} and fails
# unless it exits with the expected code.
function(tool expected_rc out err)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "vornoxsg ${ARGN}: exit ${rc}, expected ${expected_rc}\n${o}\n${e}")
  endif()
  set(${out} "${o}" PARENT_SCOPE)
  set(${err} "${e}" PARENT_SCOPE)
endfunction()

# run(<command...>) runs a command that must succeed and fails with what it wrote otherwise; its
# standard output is left in `out`, its standard error in `err`.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${o}\n${e}")
  endif()
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
endfunction()

# expect_in(<text> <needle> <what>) fails unless text contains needle.
function(expect_in text needle what)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: no '${needle}' in\n${text}")
  endif()
endfunction()

# expect_same(<text> <expected> <what>) fails unless text is exactly expected.
function(expect_same text expected what)
  if(NOT "${text}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: '${text}', expected '${expected}'")
  endif()
endfunction()

# expect_json(<json> <expected> <path...>) fails unless the member at path equals expected.
function(expect_json json expected)
  string(JSON value GET "${json}" ${ARGN})
  if(NOT value STREQUAL "${expected}")
    message(FATAL_ERROR "JSON ${ARGN}: '${value}', expected '${expected}'\n${json}")
  endif()
endfunction()
