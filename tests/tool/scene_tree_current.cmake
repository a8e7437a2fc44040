# The picture of the guide comes from a real run: the tool's DOT for the model must equal the
# committed docs/scene_tree.dot (regenerate both with docs/make-scene-tree).
#   -DTOOL=<vornoxsg> -DMODEL=<model file> -DDOT=<docs/scene_tree.dot> -DOUT=<scratch file>
execute_process(COMMAND ${TOOL} dot ${MODEL} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vornoxsg dot ${MODEL} failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files --ignore-eol ${OUT} ${DOT}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${DOT} is not what the tool writes for ${MODEL}: run docs/make-scene-tree")
endif()
