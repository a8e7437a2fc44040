# What configuring tells: an unknown component of the installed package is named in the error;
# the view module without the mesh module is refused at configure time; configure says which
# modules are on and why the others are off.
#   -DBUILD_DIR=<configured build tree> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch directory>
#   -DGENERATOR=<CMake generator>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/probe)

include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)

# A consumer asking for a component that does not exist (the name is case-sensitive).
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${e}")
endif()
file(WRITE ${WORK_DIR}/probe/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n"
     "find_package(VORNoxsg CONFIG REQUIRED COMPONENTS Import)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/probe -B ${WORK_DIR}/probe/build
                        -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(VORNoxsg COMPONENTS Import) succeeded")
endif()
# CMake wraps the package's message: compared with its lines joined.
string(REGEX REPLACE "[ \n]+" " " said "${o}${e}")
expect_in("${said}"
          "unknown component 'Import' (the components are tree, mesh, io, view and window; import is io)"
          "unknown component")

# The modules as configure reports them (the io module's option by its former name too), and
# the view module without the mesh module below it.
set(lean -DVORNOXSG_BUILD_TESTS=OFF -DVORNOXSG_BUILD_EXAMPLES=OFF)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/lean -G ${GENERATOR}
                        ${lean} -DVORNOXSG_BUILD_IMPORT=OFF -DVORNOXSG_BUILD_VIEW=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure without modules failed:\n${o}\n${e}")
endif()
expect_in("${o}" "VORNoxsg mesh module: on" "configure without modules")
expect_in("${o}" "VORNoxsg io module and vornoxsg tool: off (VORNOXSG_BUILD_IO=OFF)"
          "configure without modules")
expect_in("${o}" "VORNoxsg view module: off (VORNOXSG_BUILD_VIEW=OFF)" "configure without modules")
expect_in("${o}" "VORNoxsg window module: off (the view module is off)" "configure without modules")
expect_in("${o}" "VORNoxsg Python package: on (" "configure without modules")
expect_in("${o}" ", the core alone)" "configure without modules")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/refused -G ${GENERATOR}
                        ${lean} -DVORNOXSG_BUILD_MESH=OFF -DVORNOXSG_BUILD_VIEW=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(rc EQUAL 0)
  message(FATAL_ERROR "VORNOXSG_BUILD_VIEW=ON without the mesh module configured")
endif()
expect_in("${e}" "VORNOXSG_BUILD_VIEW=ON needs the mesh module, which is off" "view without mesh")
message(STATUS "configure: unknown component named, view without mesh refused, modules listed")
