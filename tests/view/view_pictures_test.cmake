# Renders every picture of docs/view_pictures.txt again and compares it with the committed
# docs/view_<name>.png within view_picture_compare's tolerance.
#   -DTOOL=<vornoxsg> -DCOMPARE=<view_picture_compare> -DSOURCE_DIR=<repository>
#   -DMODELS=<test models directory> -DWORK_DIR=<scratch directory>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(STRINGS ${SOURCE_DIR}/docs/view_pictures.txt lines REGEX "^[^#]")
set(count 0)
foreach(line IN LISTS lines)
  separate_arguments(words UNIX_COMMAND "${line}")
  list(POP_FRONT words name model)
  if(model MATCHES "^docs/")
    set(path ${SOURCE_DIR}/${model}) # a model of the repository's own
  else()
    set(path ${MODELS}/${model})
  endif()
  execute_process(COMMAND ${TOOL} render ${path} -o ${WORK_DIR}/view_${name}.png
                          ${words} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "render ${model}: ${err}")
  endif()
  execute_process(COMMAND ${COMPARE} ${WORK_DIR}/view_${name}.png
                          ${SOURCE_DIR}/docs/view_${name}.png RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "docs/view_${name}.png is not what the module renders")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no pictures in docs/view_pictures.txt")
endif()
