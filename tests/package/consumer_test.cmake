# Installs the build tree into a fresh prefix and links the consumer of examples/consumer against
# it twice: as a CMake project (find_package) and with plain `c++ $(pkg-config --cflags --libs)`.
# Then moves the installed tree to another prefix, checks that no installed package file names
# the first one, and builds and runs both consumers again against the moved tree.
#   -DBUILD_DIR=<library build tree> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch directory>
#   -DGENERATOR=<CMake generator> [-DCXX_FLAGS=<flags of the library build, e.g. sanitizers>]
#   [-DCXX=<compiler of both consumers; default: CMake's choice, and c++ for pkg-config>]
#   [-DIO=ON: the io component too, through examples/consumer_import by its former name import,
#   and reported missing once its files are removed]
#   [-DVIEW=ON: the view component too, through examples/consumer_view, likewise; without the io
#   component the view consumer still builds; and the module of tests/package/embedded on the
#   moved tree]
#   [-DWINDOW=ON: the window component too, through the same consumer]
# With io and view, a project asks for `import view` and, with the window, for
# `mesh io view window`, and links each of them.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(moved ${WORK_DIR}/moved/elsewhere)
set(cmake_compiler "")
if(CXX)
  set(cmake_compiler -DCMAKE_CXX_COMPILER=${CXX})
else()
  set(CXX c++)
endif()
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found (Debian: apt-get install pkgconf)")
endif()

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}")
  endif()
endfunction()

# The CMake consumer: configured, built and run against the package under `root`.
function(cmake_consumer root build)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer -B ${build} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${root} ${cmake_compiler} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/consumer)
endfunction()

# The same source compiled with what pkg-config answers for the .pc file under `root`.
function(pkg_config_consumer root program)
  file(GLOB pc_file "${root}/lib*/pkgconfig/VORNoxsg.pc" "${root}/lib/*/pkgconfig/VORNoxsg.pc")
  if(NOT pc_file)
    message(FATAL_ERROR "no VORNoxsg.pc installed under ${root}")
  endif()
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(pkg ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG})
  execute_process(COMMAND ${pkg} --cflags --libs VORNoxsg VORNoxsg-tree OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs VORNoxsg VORNoxsg-tree failed under ${root}")
  endif()
  execute_process(COMMAND ${pkg} --variable=libdir VORNoxsg OUTPUT_VARIABLE libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(libdir "${libdir}" REALPATH)
  get_filename_component(real_root "${root}" REALPATH)
  string(FIND "${libdir}" "${real_root}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "pkg-config gives libdir ${libdir}, not under ${root}")
  endif()
  message(STATUS "pkg-config --cflags --libs VORNoxsg VORNoxsg-tree: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++17 ${cxx_flags} ${SOURCE_DIR}/examples/consumer/main.cpp
      "-DVORNOXSG_INSTALLED_LIBRARY=\"${libdir}/libVORNoxsg.so\"" ${flags} -ldl
      -Wl,-rpath,${libdir} -o ${program})
  run(${program})
endfunction()

# The import component's consumer, by CMake and by pkg-config (VORNoxsg-import.pc).
function(import_consumers root work)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer_import -B ${work}/build -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${root} ${cmake_compiler} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${work}/build)
  run(${work}/build/consumer_import ${work})
  file(GLOB pc_file "${root}/lib*/pkgconfig/VORNoxsg-import.pc"
       "${root}/lib/*/pkgconfig/VORNoxsg-import.pc")
  if(NOT pc_file)
    message(FATAL_ERROR "no VORNoxsg-import.pc installed under ${root}")
  endif()
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG}
                  --cflags --libs VORNoxsg-import OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs VORNoxsg-import failed under ${root}")
  endif()
  message(STATUS "pkg-config --cflags --libs VORNoxsg-import: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG}
                  --variable=libdir VORNoxsg-import OUTPUT_VARIABLE libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  run(${CXX} -std=c++17 ${cxx_flags} ${SOURCE_DIR}/examples/consumer_import/main.cpp ${flags}
      -Wl,-rpath,${libdir} -o ${work}/pkg_config_consumer_import)
  run(${work}/pkg_config_consumer_import ${work})
  # The installed tool finds the installed libraries from wherever the tree is.
  file(GLOB tool "${root}/bin/vornoxsg")
  if(NOT tool)
    message(FATAL_ERROR "no bin/vornoxsg installed under ${root}")
  endif()
  run(${tool} info ${work}/consumer_triangle.obj)
endfunction()

# The view component's consumer, by CMake and by pkg-config (VORNoxsg-view.pc).
function(view_consumers root work)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer_view -B ${work}/build -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${root} ${cmake_compiler} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${work}/build)
  run(${work}/build/consumer_view ${work})
  if(WINDOW)
    if(NOT EXISTS ${work}/build/consumer_window)
      message(FATAL_ERROR "the installed package gave no window component")
    endif()
    run(${work}/build/consumer_window)
  endif()
  file(GLOB pc_file "${root}/lib*/pkgconfig/VORNoxsg-view.pc"
       "${root}/lib/*/pkgconfig/VORNoxsg-view.pc")
  if(NOT pc_file)
    message(FATAL_ERROR "no VORNoxsg-view.pc installed under ${root}")
  endif()
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(pkg ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG})
  execute_process(COMMAND ${pkg} --cflags --libs VORNoxsg-view OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs VORNoxsg-view failed under ${root}")
  endif()
  message(STATUS "pkg-config --cflags --libs VORNoxsg-view: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${pkg} --variable=libdir VORNoxsg-view OUTPUT_VARIABLE libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  run(${CXX} -std=c++17 ${cxx_flags} ${SOURCE_DIR}/examples/consumer_view/main.cpp ${flags}
      -Wl,-rpath,${libdir} -o ${work}/pkg_config_consumer_view)
  run(${work}/pkg_config_consumer_view ${work})
  # The installed tool (built with the io module) renders, finding the view library from
  # wherever the tree is.
  if(IO)
    file(WRITE ${work}/quad.obj "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n")
    run(${root}/bin/vornoxsg render ${work}/quad.obj -o ${work}/quad.png --size 32x24)
    if(NOT EXISTS ${work}/quad.png)
      message(FATAL_ERROR "the installed tool wrote no picture")
    endif()
  endif()
endfunction()

# The module of tests/package/embedded: a library with a framebuffer of its own that hosts the
# embedded widget, and its program, which checks what was drawn there.
function(embedded_module root work)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/embedded -B ${work} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${root} ${cmake_compiler} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${work})
  run(${work}/embedded_view)
endfunction()

# A project that asks for the given components and links the target of each.
function(components_consumer root work)
  set(components ${ARGN})
  list(TRANSFORM components PREPEND "VORNoxsg::" OUTPUT_VARIABLE targets)
  list(JOIN components " " asked)
  list(JOIN targets " " linked)
  file(WRITE ${work}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
       "project(components LANGUAGES CXX)\n"
       "find_package(VORNoxsg 0.1 CONFIG REQUIRED COMPONENTS ${asked})\n"
       "add_executable(components main.cpp)\n"
       "target_link_libraries(components PRIVATE ${linked})\n")
  file(WRITE ${work}/main.cpp "#include \"oxsgimportscene_i.h\"\n#include \"oxsgviewimage_i.h\"\n"
       "int main() { return OxSgImportScene::readable_extensions().empty() ||\n"
       "  OxSgViewImage(2, 2).get_width() != 2; }\n")
  run(${CMAKE_COMMAND} -S ${work} -B ${work}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${root}
      ${cmake_compiler} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${work}/build)
  run(${work}/build/components)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
cmake_consumer(${prefix} ${WORK_DIR}/build)
pkg_config_consumer(${prefix} ${WORK_DIR}/pkg_config_consumer)
if(IO)
  import_consumers(${prefix} ${WORK_DIR}/import)
endif()
if(VIEW)
  view_consumers(${prefix} ${WORK_DIR}/view)
endif()
if(IO AND VIEW)
  components_consumer(${prefix} ${WORK_DIR}/import-view import view)
endif()
if(IO AND WINDOW)
  components_consumer(${prefix} ${WORK_DIR}/mesh-io-view-window mesh io view window)
endif()

# Relocation: the tree moves as a whole; the first prefix is gone afterwards.
get_filename_component(moved_parent ${moved} DIRECTORY)
file(MAKE_DIRECTORY ${moved_parent})
file(RENAME ${prefix} ${moved})
file(GLOB_RECURSE package_files "${moved}/*.cmake" "${moved}/*.pc")
list(LENGTH package_files package_file_count)
if(package_file_count LESS 4) # config, version, targets, pkg-config at least
  message(FATAL_ERROR "installed package files missing: ${package_files}")
endif()
foreach(package_file IN LISTS package_files)
  file(READ ${package_file} contents)
  string(FIND "${contents}" "${prefix}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${package_file} names the install prefix ${prefix}: not relocatable")
  endif()
endforeach()
# Removes the installed files of a component (`name`, its targets file named after `Name`)
# from the tree at `prefix`; its example consumer must then be told that the component is
# missing.
function(expect_component_missing prefix name Name)
  file(GLOB targets "${prefix}/lib*/cmake/VORNoxsg/VORNoxsg${Name}Targets*.cmake"
       "${prefix}/lib/*/cmake/VORNoxsg/VORNoxsg${Name}Targets*.cmake")
  if(NOT targets)
    message(FATAL_ERROR "no VORNoxsg${Name}Targets.cmake installed under ${prefix}")
  endif()
  file(REMOVE ${targets})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer_${name}
                  -B ${WORK_DIR}/${name}-missing -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
                  ${cmake_compiler} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(FIND "${out}" "the ${name} component is not installed" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "a package without the ${name} component still gave it:\n${out}")
  endif()
endfunction()

cmake_consumer(${moved} ${WORK_DIR}/build-moved)
pkg_config_consumer(${moved} ${WORK_DIR}/pkg_config_consumer-moved)
if(VIEW)
  view_consumers(${moved} ${WORK_DIR}/view-moved)
  embedded_module(${moved} ${WORK_DIR}/embedded)
  expect_component_missing(${moved} view View)
endif()
if(IO)
  import_consumers(${moved} ${WORK_DIR}/import-moved)
  # The core alone is still found without the io component.
  expect_component_missing(${moved} import Io)
  cmake_consumer(${moved} ${WORK_DIR}/build-without-import)
endif()
message(STATUS "installed package: linked by CMake and by pkg-config, before and after moving")
