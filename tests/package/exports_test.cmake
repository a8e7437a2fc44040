# Checks the dynamic symbol table of the library: the marker and the exported classes are
# there, and no instance of the array template is.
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
  "typeinfo for OxSgGraphViewer" "typeinfo for OxSgSceneGraphWidget")
foreach(symbol IN LISTS expected)
  string(FIND "${symbols}" "${symbol}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${symbol}")
  endif()
endforeach()
# Members, vtables and type information of an instance; OxArray in a parameter list is fine.
string(REGEX MATCH "[0-9a-f]+ [A-Za-z] (OxArray<|vtable for OxArray|typeinfo for OxArray|typeinfo name for OxArray)[^\n]*"
       array_symbol "${symbols}")
if(array_symbol)
  message(FATAL_ERROR "an OxArray instance is exported: ${array_symbol}")
endif()
message(STATUS "exports as expected")
