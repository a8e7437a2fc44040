# What the Python package needs: pybind11, and an interpreter with its headers and numpy. The
# interpreter is Debian's /usr/bin/python3 unless Python3_EXECUTABLE names another, whatever
# python3 comes first on PATH: Debian's pybind11, numpy, pytest and mypy are installed for it.
# Sets vornoxsg_python_found.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
      "The Python interpreter the vornoxsg package is built for and tested with")
endif()
find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
if(Python3_FOUND)
  find_package(pybind11 2.6 CONFIG QUIET)
endif()
set(vornoxsg_python_found OFF)
if(Python3_FOUND AND pybind11_FOUND AND VORNOXSG_BUILD_VIEW)
  set(vornoxsg_python_found ON)
endif()
