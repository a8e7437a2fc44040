# Installs the build tree into a fresh prefix and imports the installed package with the
# interpreter it was built for, given nothing but PYTHONPATH=<prefix>/<package directory>; then
# moves the installed tree elsewhere and does it again.
#   -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch directory> -DPYTHON=<interpreter>
#   -DPACKAGE_DIR=<package directory under the prefix> -DFIXTURE=<a model file>
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(moved ${WORK_DIR}/moved/elsewhere)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_checks.cmake)

# The installed package, and not the build tree's, loads a model and computes its box.
function(import_from root)
  set(code "import vornoxsg, sys
assert vornoxsg.__file__.startswith(sys.argv[1]), vornoxsg.__file__
scene = vornoxsg.load(sys.argv[2])
graph = vornoxsg.Graph()
graph.attach_node_to_viewport(0, scene.get_root())
graph.compute_bbox(0)
print(vornoxsg.__version__, tuple(graph.get_viewport_data(0).bbox.get_max()))")
  file(REAL_PATH ${root} real_root)
  run(${CMAKE_COMMAND} -E env --unset=PYTHONPATH PYTHONPATH=${root}/${PACKAGE_DIR}
      ${PYTHON} -c "${code}" ${real_root} ${FIXTURE})
  message(STATUS "installed package under ${root}: ${out}")
  if(NOT out MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+ \\(")
    message(FATAL_ERROR "unexpected output: ${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file IN ITEMS __init__.py __init__.pyi py.typed)
  if(NOT EXISTS ${prefix}/${PACKAGE_DIR}/vornoxsg/${file})
    message(FATAL_ERROR "${file} is not installed beside the module")
  endif()
endforeach()
import_from(${prefix})
get_filename_component(moved_parent ${moved} DIRECTORY)
file(MAKE_DIRECTORY ${moved_parent})
file(RENAME ${prefix} ${moved})
import_from(${moved})
