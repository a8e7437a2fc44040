# Checks the dynamic symbol table of the view library: its public classes are there, and of its
# internals only what it lends the window module (the widget's core, its context, its graphics
# objects); the pick hierarchy and the renderer's parts are not.
#   -DLIBRARY=<path of libVORNoxsgview.so> -DNM=<nm>
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(symbol IN ITEMS "typeinfo for OxSgOffscreenWidget" "typeinfo for OxSgOffscreenViewer"
                        "typeinfo for OxSgViewError" "OxSgViewImage::write_png"
                        "OxSgOffscreenWidget::live_gl_objects()"
                        "typeinfo for OxSgEmbeddedWidget")
  string(FIND "${symbols}" "${symbol}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${symbol}")
  endif()
endforeach()
foreach(symbol IN ITEMS "typeinfo for OxSgViewWidgetCore" "OxSgViewGl::make_program")
  string(FIND "${symbols}" "${symbol}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not lent to the window module: ${symbol}")
  endif()
endforeach()
string(REGEX MATCH
       "[^\n]*(OxSgViewBvh|oxsg_ray_box|OxSgViewSync|OxSgViewRenderer::|OxSgViewCallerState)[^\n]*"
       internal "${symbols}")
if(internal)
  message(FATAL_ERROR "an internal of the module is exported: ${internal}")
endif()
message(STATUS "view exports as expected")
