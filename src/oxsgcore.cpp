// Node cores.
#include "oxsgcore_i.h"

#include "oxsgdiagnostics.h"

// Defaulted destructors for the base, group and transformation cores, plus diagnostics that the
// latter two hand to the shared helpers.
OxSgCore::~OxSgCore() = default;

OxSgGroupCore::~OxSgGroupCore() = default;

void OxSgGroupCore::debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const {
  // The helper ignores all four arguments, so the journal stays untouched.
  oxsg_detail::debug_nothing(journal, level, recursive, indent);
}

OxResult OxSgGroupCore::check_validity() {
  return oxsg_detail::valid_result();
}

OxSgTransformationCore::~OxSgTransformationCore() = default;

void OxSgTransformationCore::debug(OxJournal& journal, OxDebug level, bool recursive,
                                   int indent) const {
  oxsg_detail::debug_nothing(journal, level, recursive, indent);
}

OxResult OxSgTransformationCore::check_validity() {
  // Built without reading any field, so the result says nothing about the transformation.
  return oxsg_detail::valid_result();
}
