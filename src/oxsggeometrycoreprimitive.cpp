// Primitive holder.
#include "oxsggeometrycoreprimitive_i.h"

#include "oxsgdiagnostics.h"

#include <climits>

namespace {
void report(int line) {
  oxsg_detail::report("src/oxsggeometrycoreprimitive.cpp", line);
}
} // namespace

OxSgGeometryCorePrimitive::OxSgGeometryCorePrimitive(OxDaGaPrimitive* primitive)
    : primitive_(primitive)
    , n_refs_(0) {}

OxSgGeometryCorePrimitive::~OxSgGeometryCorePrimitive() {
  if (primitive_ != nullptr) {
    delete primitive_;
    primitive_ = nullptr;
  }
}

// The count changes whether or not a report was made, except at the ends of int: a count that
// has reached INT_MAX or INT_MIN stays there. One more reference than INT_MAX is reported (the
// count cannot hold it), and so is a release below INT_MIN (reported as any count below 1).
// Releases never move a count away from INT_MAX either: the references it could not count may
// still be held, so the holder is left alive rather than destroyed under them.
void OxSgGeometryCorePrimitive::add_ref() const {
  if (n_refs_ < 0) {
    // check add_ref.negative: the holder's count is below 0; raised all the same (not from INT_MIN)
    report(__LINE__);
  }
  if (n_refs_ == INT_MAX) {
    // check add_ref.full: the holder's count is at INT_MAX; it stays there
    report(__LINE__);
    return;
  }
  if (n_refs_ != INT_MIN) {
    ++n_refs_;
  }
}

void OxSgGeometryCorePrimitive::remove_ref() const {
  if (n_refs_ < 1) {
    // check remove_ref.unheld: the holder's count is below 1; lowered all the same (not INT_MIN)
    report(__LINE__);
  }
  if (n_refs_ != INT_MAX && n_refs_ != INT_MIN) {
    --n_refs_;
  }
}

int OxSgGeometryCorePrimitive::n_refs() const {
  if (n_refs_ < 0) {
    // check n_refs.negative: the holder's count is below 0; it is answered as it is
    report(__LINE__);
  }
  return n_refs_;
}

void OxSgGeometryCorePrimitive::debug(OxJournal& journal, OxDebug level, bool recursive,
                                      int indent) const {
  oxsg_detail::debug_nothing(journal, level, recursive, indent);
}

OxResult OxSgGeometryCorePrimitive::check_validity() {
  return oxsg_detail::valid_result();
}
