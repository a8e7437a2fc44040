// Python package: paths and names as Python has them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace oxsgpy {

namespace py = pybind11;

/// The bytes of a path given as str, bytes or os.PathLike, as os.fsencode gives them (a str's
/// undecodable bytes come back from its surrogates). TypeError for anything else, ValueError
/// for a path with a NUL byte, which the system would cut short, as open() refuses it.
std::string path_arg(const py::handle& path);

/// A name or message of the library's as a str: UTF-8, with every byte that is not valid UTF-8
/// as a surrogate (surrogateescape), so that os.fsencode(name) gives the bytes back.
py::str text_of(const char* bytes);
py::str text_of(const std::string& bytes);

/// The bytes of a name given as str (surrogates back to their bytes, as os.fsencode does) or
/// bytes; TypeError for anything else.
std::string text_arg(const py::handle& name, const char* what);

/// Raises `type` with the message, decoded as text_of() decodes it.
void set_error(PyObject* type, const std::string& message);

} // namespace oxsgpy
