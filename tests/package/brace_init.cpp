// Objects and arrays of the default-constructible public classes, initialised from empty braces:
// copy-list-initialisation, which needs a default constructor that is not explicit.
#include "oxarray_i.h"
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

template <class T>
void brace_initialise() {
  T single = {};
  T pair[2] = {};
  static_cast<void>(single);
  static_cast<void>(pair);
}

void brace_initialise_all() {
  brace_initialise<OxSgGroupCore>();
  brace_initialise<OxSgTransformationCore>();
  brace_initialise<OxSgGeometryCore>();
  brace_initialise<OxSgGeometryCoreIdent>();
  brace_initialise<OxSgNode>();
  brace_initialise<OxSgGraph>();
  brace_initialise<OxSgGraph::GraphViewportData>();
  brace_initialise<OxSgGraph::light_list_type>();
}
