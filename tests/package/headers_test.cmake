# Installs the build tree into a fresh prefix and compiles every header found under the installed
# include directory in a translation unit of its own, with each given compiler and warnings as
# errors; headers of other modules installed there are covered as well. Then compiles
# brace_init.cpp against the installed tree the same way: class objects and arrays initialised
# from empty braces, which the compilers do not all accept alike.
#   -DBUILD_DIR=<library build tree> -DWORK_DIR=<scratch directory> -DINCLUDEDIR=<relative
#   install include directory> -DCOMPILERS=<compiler[,compiler...]> -DSOURCE_DIR=<this directory>
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} into ${prefix} failed")
endif()
set(include_root ${prefix}/${INCLUDEDIR})
file(GLOB_RECURSE headers LIST_DIRECTORIES false "${include_root}/*.h" "${include_root}/*.hpp")
list(LENGTH headers header_count)
foreach(known IN ITEMS VORNoxsg/oxbase.h VORNoxsg/oxsgnode_i.h VORNoxsg/oxarray_t.h)
  if(NOT EXISTS ${include_root}/${known})
    message(FATAL_ERROR "${known} is not installed under ${include_root}")
  endif()
endforeach()
string(REPLACE "," ";" compilers "${COMPILERS}")
set(flags -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I${include_root}
          -I${include_root}/VORNoxsg)

set(failures "")
foreach(compiler IN LISTS compilers)
  get_filename_component(compiler_name ${compiler} NAME)
  set(units "")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative ${include_root} ${header})
    string(MAKE_C_IDENTIFIER "${relative}" unit)
    set(unit ${WORK_DIR}/units/${unit}.cpp)
    file(WRITE ${unit} "#include \"${header}\"\n")
    list(APPEND units ${unit})
  endforeach()
  list(APPEND units ${SOURCE_DIR}/brace_init.cpp)
  foreach(unit IN LISTS units)
    execute_process(COMMAND ${compiler} ${flags} ${unit} RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      get_filename_component(unit_name ${unit} NAME)
      string(APPEND failures "\n${compiler_name}: ${unit_name}\n${out}")
    endif()
  endforeach()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "installed headers that do not compile on their own:${failures}")
endif()
message(STATUS "${header_count} installed headers compile on their own with: ${COMPILERS}")
