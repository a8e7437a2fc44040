# Copies the code samples of docs/guide.md and README.md from the example sources, which the
# tests build and run.
#
# In a document, a sample is a marker line followed by a fenced block:
#     <!-- sample: examples/guide/nodes.cpp [build_tree] -->
#     ```cpp
#     ...
#     ```
# and the source marks the region with two lines `// [build_tree]`, one before and one after it.
# The block receives the lines between the markers, less the indentation of the first marker.
#
#   cmake -P docs/update_samples.cmake             rewrites the documents
#   cmake -DCHECK=ON -P docs/update_samples.cmake  fails when a document is not up to date
cmake_minimum_required(VERSION 3.25)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(documents docs/guide.md README.md)

# The position of `needle` in `text` in <out>; stops with the message where it is not there.
function(find_or_fail text needle out message)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${message}")
  endif()
  set(${out} ${at} PARENT_SCOPE)
endfunction()

# The region `name` of `source`, dedented, ending in a newline.
function(read_region source name out)
  if(NOT EXISTS "${root}/${source}")
    message(FATAL_ERROR "sample: no file ${source}")
  endif()
  file(READ "${root}/${source}" code)
  set(marker "// [${name}]\n")
  find_or_fail("${code}" "${marker}" first "sample: no marker // [${name}] in ${source}")
  # The indentation of the marker line.
  string(SUBSTRING "${code}" 0 ${first} before)
  string(FIND "${before}" "\n" line_start REVERSE)
  math(EXPR line_start "${line_start} + 1")
  math(EXPR indent_length "${first} - ${line_start}")
  string(SUBSTRING "${code}" ${line_start} ${indent_length} indent)
  if(NOT indent MATCHES "^ *$")
    message(FATAL_ERROR "sample: // [${name}] in ${source} is not on a line of its own")
  endif()
  string(LENGTH "${marker}" marker_length)
  math(EXPR body_start "${first} + ${marker_length}")
  string(SUBSTRING "${code}" ${body_start} -1 rest)
  find_or_fail("${rest}" "${indent}${marker}" last
               "sample: // [${name}] in ${source} has no closing marker")
  string(SUBSTRING "${rest}" 0 ${last} body)
  string(REPLACE "\n${indent}" "\n" body "\n${body}")
  string(SUBSTRING "${body}" 1 -1 body)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

set(opening "<!-- sample: ")
set(fence_open " -->\n```cpp\n")
set(fence_close "```\n")

# Rewrites, or with CHECK compares, the samples of one document.
function(update_document document)
  file(READ "${root}/${document}" text)
  set(result "")
  set(samples 0)
  while(TRUE)
    string(FIND "${text}" "${opening}" at)
    if(at EQUAL -1)
      string(APPEND result "${text}")
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${at} head)
    string(APPEND result "${head}")
    string(SUBSTRING "${text}" ${at} -1 text)
    find_or_fail("${text}" "${fence_open}" marker_end
                 "${document}: a marker is not followed by a ```cpp block")
    string(LENGTH "${opening}" opening_length)
    math(EXPR marker_length "${marker_end} - ${opening_length}")
    string(SUBSTRING "${text}" ${opening_length} ${marker_length} marker)
    if(NOT marker MATCHES "^([^ ]+) \\[([A-Za-z0-9_]+)\\]$")
      message(FATAL_ERROR "${document}: cannot read the marker '${marker}'")
    endif()
    set(source "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    read_region("${source}" "${name}" body)

    string(LENGTH "${fence_open}" fence_open_length)
    math(EXPR block_start "${marker_end} + ${fence_open_length}")
    string(SUBSTRING "${text}" ${block_start} -1 block)
    string(FIND "${block}" "${fence_close}" block_end)
    if(NOT block_end EQUAL 0) # not an empty block: its closing fence starts a line
      find_or_fail("${block}" "\n${fence_close}" block_end
                   "${document}: the block of ${source} [${name}] is not closed")
      math(EXPR block_end "${block_end} + 1")
    endif()
    string(SUBSTRING "${text}" 0 ${block_start} marker_and_fence)
    string(APPEND result "${marker_and_fence}${body}")
    string(SUBSTRING "${block}" ${block_end} -1 text)
    math(EXPR samples "${samples} + 1")
  endwhile()

  file(READ "${root}/${document}" current)
  if(CHECK)
    if(NOT result STREQUAL current)
      message(FATAL_ERROR "${document} is out of date with its samples: run "
                          "`cmake -P docs/update_samples.cmake` and review the change")
    endif()
    message(STATUS "${document}: ${samples} sample(s) up to date")
  elseif(result STREQUAL current)
    message(STATUS "${document}: ${samples} sample(s), unchanged")
  else()
    file(WRITE "${root}/${document}" "${result}")
    message(STATUS "${document}: ${samples} sample(s), rewritten")
  endif()
endfunction()

foreach(document IN LISTS documents)
  update_document(${document})
endforeach()
