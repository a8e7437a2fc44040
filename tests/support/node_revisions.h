// Test support: the revisions of a set of nodes, for comparing them in one statement.
#pragma once

#include "oxsgnode_i.h"

#include <memory>
#include <vector>

namespace oxtest {

/// The revision of each node, in the order of the nodes.
inline std::vector<unsigned int> revisions_of(const std::vector<std::unique_ptr<OxSgNode>>& nodes) {
  std::vector<unsigned int> out;
  out.reserve(nodes.size());
  for (const std::unique_ptr<OxSgNode>& n : nodes) {
    out.push_back(n->revision());
  }
  return out;
}

} // namespace oxtest
