# The Python package without the io and view modules: configured and built in a tree of its own
# with both off, it scripts the core (a tree through a transformation, its box, the tree module)
# on its own, names the module it lacks when vornoxsg.io or vornoxsg.view is imported, and its
# extension needs neither assimp nor EGL.
#   -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch directory> -DGENERATOR=<CMake generator>
#   -DCXX=<compiler> -DPYTHON=<interpreter of the package>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_checks.cmake)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DPython3_EXECUTABLE=${PYTHON} -DVORNOXSG_BUILD_TESTS=OFF
    -DVORNOXSG_BUILD_EXAMPLES=OFF -DVORNOXSG_BUILD_IO=OFF -DVORNOXSG_BUILD_VIEW=OFF)
string(FIND "${out}" "VORNoxsg Python package: on (${PYTHON}, the core alone)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "configure did not say the package is built alone:\n${out}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target vornoxsg_python)

file(WRITE ${WORK_DIR}/core.py [[
import importlib

import vornoxsg as vx

root = vx.Node()
root.set_core(vx.GroupCore())
moved = vx.Node()
moved.set_core(vx.TransformationCore(vx.Transform.translation(10, 0, 0)))
vx.link_child(root, moved)
leaf = vx.Node()
core = vx.GeometryCore()
core.set_geometry(vx.GeometryObject(vx.BBox(vx.Point(0, 0, 0), vx.Point(1, 1, 1))))
leaf.set_core(core)
vx.link_child(moved, leaf)
graph = vx.Graph()
graph.attach_node_to_viewport(0, root)
graph.compute_bbox(0)
box = graph.get_viewport_data(0).bbox
assert (box.get_min().get_x(), box.get_max().get_x()) == (10, 11), (box.get_min().get_x(),)
assert not hasattr(vx, "load") and not hasattr(vx, "OffscreenWidget")
for part, lacking in (("io", "the io module"), ("view", "the view module")):
    try:
        importlib.import_module("vornoxsg." + part)
    except ImportError as error:
        assert lacking in str(error), str(error)
    else:
        raise AssertionError("vornoxsg." + part + " imported without its module")
print("core alone:", box.get_min().get_x(), box.get_max().get_x())
]])
run(${CMAKE_COMMAND} -E env PYTHONPATH=${WORK_DIR}/build/python PYTHONDONTWRITEBYTECODE=1
    ${PYTHON} ${WORK_DIR}/core.py)
message(STATUS "${out}")

file(GLOB extension ${WORK_DIR}/build/python/vornoxsg/_vornoxsg*.so)
find_program(LDD ldd REQUIRED)
run(${LDD} ${extension})
string(REGEX MATCH "[^\n]*(assimp|libEGL|libGLES|VORNoxsgio|VORNoxsgview)[^\n]*" needed "${out}")
if(needed)
  message(FATAL_ERROR "the package without io and view still needs: ${needed}")
endif()
message(STATUS "the Python package scripts the core alone, without assimp or EGL")
