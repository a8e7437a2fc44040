# Checks the dynamic symbol table of libVORNoxsg.so, whatever the build type: the marker and the
# exported classes are there, and nothing else is (no instance of the array template, no
# out-of-line instance of a standard-library template). Other libraries are not looked at.
#   -DLIBRARY=<path of libVORNoxsg.so> -DNM=<nm>
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(expected
  "T ZORVANTIS_QDX2_INTERNAL_VORNoxsg"
  "typeinfo for OxSgCore" "typeinfo for OxSgGroupCore" "typeinfo for OxSgTransformationCore"
  "typeinfo for OxSgGeometryCore" "typeinfo for OxSgGeometryCorePrimitive"
  "typeinfo for OxSgNode" "OxSgNode::current_revision_" "typeinfo for OxSgGraph"
  "OxSgGraph::GraphViewportData::GraphViewportData()" "OxSgGraph::compute_bbox(unsigned int)"
  "typeinfo for OxSgGraphViewer" "typeinfo for OxSgSceneGraphWidget"
  "oxsg_core_kind(OxSgCore const*)" "oxsg_core_kind_name(OxSgCoreKind)"
  "oxsg_node_shown(OxSgNode const&)" "OxSgTraversal::next()")
foreach(symbol IN LISTS expected)
  string(FIND "${symbols}" "${symbol}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${symbol}")
  endif()
endforeach()

# Every defined symbol is the marker, one of the library's free functions (oxsg_ followed by
# letters) or belongs to one of its classes (OxSg followed by letters: a template such as
# OxSgRCHandle<...> is not one of them). OxArray in a parameter list
# is fine. Symbols that a sanitizer's instrumentation adds to every library are not the
# library's own and are let through.
string(REPLACE ";" "\\;" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
set(own "^((typeinfo name|typeinfo|vtable|VTT|construction vtable) for |(non-)?virtual thunk to )?OxSg[A-Za-z]*(::|$)")
set(foreign "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  if(name STREQUAL "ZORVANTIS_QDX2_INTERNAL_VORNoxsg" OR name MATCHES "${own}"
     OR name MATCHES "^oxsg_[a-z_]+\\(")
    continue()
  endif()
  if(name MATCHES "^(__asan|__odr_asan|__ubsan|__sanitizer|___asan)")
    continue()
  endif()
  string(APPEND foreign "\n  ${line}")
endforeach()
if(NOT foreign STREQUAL "")
  message(FATAL_ERROR "exported, but not the library's own:${foreign}")
endif()
message(STATUS "exports as expected")
