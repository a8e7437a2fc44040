# Takes the guide's picture of the window again (docs/make-window-screenshot, on an X server of
# its own) and compares it with the committed docs/view_window.png within view_picture_compare's
# tolerance.
#   -DTOOL=<vornoxsg> -DCOMPARE=<view_picture_compare> -DSOURCE_DIR=<repository>
#   -DWORK_DIR=<scratch directory>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${SOURCE_DIR}/docs/make-window-screenshot ${TOOL} ${WORK_DIR}/view_window.png
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "docs/make-window-screenshot: ${err}")
endif()
execute_process(COMMAND ${COMPARE} ${WORK_DIR}/view_window.png ${SOURCE_DIR}/docs/view_window.png
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "docs/view_window.png is not what the window shows")
endif()
