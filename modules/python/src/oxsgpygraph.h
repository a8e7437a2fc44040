// Python package: the graph's state, shared with the view module's binding.
#pragma once

#include "oxsgpycall.h"

#include "oxsggraph_i.h"

#include <map>
#include <memory>

namespace oxsgpy {

/// The state of a Python Graph object. Owns the graph; holds the Python objects of the nodes
/// that its viewport records point to, so that they live while a record points to them.
struct GraphRef {
  GraphRef();
  GraphRef(const GraphRef&) = delete;
  GraphRef& operator=(const GraphRef&) = delete;
  ~GraphRef();

  /// The objects of one record's main node and GUI node.
  struct Attached {
    py::object node;
    py::object gui_node;
  };

  std::unique_ptr<OxSgGraph> graph;
  std::map<unsigned int, Attached> attached;
};

} // namespace oxsgpy
