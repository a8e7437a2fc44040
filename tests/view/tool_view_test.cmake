# Runs the vornoxsg tool's render and pick on a cube of the test models: the PNG it writes has the size
# asked for, pick answers a node at the picture's centre and the background at a corner, and bad
# arguments or files give their exit codes.
#   -DTOOL=<vornoxsg> -DFIXTURE=<a model file> -DWORK_DIR=<scratch directory>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(tool expected_rc out)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "vornoxsg ${ARGN}: exit ${rc}, expected ${expected_rc}\n${o}\n${e}")
  endif()
  set(${out} "${o}${e}" PARENT_SCOPE)
endfunction()

tool(0 text render ${FIXTURE} -o ${WORK_DIR}/box.png --size 120x90)
# PNG signature, then the IHDR chunk: width and height as big-endian 32-bit numbers.
file(READ ${WORK_DIR}/box.png head LIMIT 24 HEX)
string(SUBSTRING "${head}" 0 16 signature)
string(SUBSTRING "${head}" 32 16 size)
if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "000000780000005a")
  message(FATAL_ERROR "render wrote no 120x90 PNG: ${head}")
endif()

tool(0 text pick ${FIXTURE} 60 45 --size 120x90)
if(NOT text MATCHES "^node [0-9]+ \"")
  message(FATAL_ERROR "pick at the centre: '${text}'")
endif()
tool(0 text pick ${FIXTURE} 0 0 --size 120x90)
if(NOT text STREQUAL "background\n")
  message(FATAL_ERROR "pick at a corner: '${text}'")
endif()

tool(2 text render ${FIXTURE})
tool(2 text render ${FIXTURE} -o ${WORK_DIR}/x.png --size 0x10)
tool(2 text pick ${FIXTURE} 3)
tool(2 text render ${FIXTURE} -o ${WORK_DIR}/x.png --up w)
tool(2 text pick ${FIXTURE} 3 x)
tool(1 text render ${WORK_DIR}/missing.obj -o ${WORK_DIR}/missing.png)
tool(1 text render ${FIXTURE} -o ${WORK_DIR}/no/such/dir.png)
if(NOT text MATCHES "cannot be opened for writing")
  message(FATAL_ERROR "render into a missing directory: '${text}'")
endif()
message(STATUS "render and pick: PNG of the asked size, node at the centre, errors")
