# What the Python package needs besides the modules: pybind11, and an interpreter with its
# headers and numpy. The interpreter is Debian's /usr/bin/python3 unless Python3_EXECUTABLE names
# another, whatever python3 comes first on PATH: Debian's pybind11, numpy, pytest and mypy are
# installed for it. Sets vornoxsg_python_needs: pairs of a variable that is true when a
# requirement is found and its name, as vornoxsg_optional_module takes them.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
      "The Python interpreter the vornoxsg package is built for and tested with")
endif()
find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
set(vornoxsg_python_needs Python3_Interpreter_FOUND "a Python 3 interpreter (python3)")
if(Python3_Interpreter_FOUND)
  find_package(pybind11 2.6 CONFIG QUIET)
  list(APPEND vornoxsg_python_needs
       Python3_Development.Module_FOUND "Python's headers for ${Python3_EXECUTABLE} (python3-dev)"
       Python3_NumPy_FOUND "numpy for ${Python3_EXECUTABLE} (python3-numpy)"
       pybind11_FOUND "pybind11 (pybind11-dev)")
endif()
