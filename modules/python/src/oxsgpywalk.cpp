// Python package: the depth-first walk behind Node.walk(), on the library's traversal.
#include "oxsgpynode.h"

#include "oxsgtraversal_i.h"

namespace oxsgpy {

std::vector<const OxSgNode*> subtree_nodes(const OxSgNode* root, bool include_switched_off,
                                           bool descend_all_kinds) {
  OxSgTraversal::Options options;
  options.include_switched_off = include_switched_off;
  options.descend_all_kinds = descend_all_kinds;
  OxSgTraversal walk(root, options);
  std::vector<const OxSgNode*> out;
  while (walk.next()) {
    if (walk.event() == OxSgTraversal::Event::enter) {
      out.push_back(walk.node());
    }
  }
  return out;
}

} // namespace oxsgpy
