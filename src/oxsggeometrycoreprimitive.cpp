// Primitive holder.
#include "oxsggeometrycoreprimitive_i.h"

#include "oxsgdiagnostics.h"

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

// The count changes whether or not a report was made; a count of 2^31 references is out of
// reach, so the additions are not guarded against overflow.
void OxSgGeometryCorePrimitive::add_ref() const {
  if (n_refs_ < 0) {
    report(__LINE__);
  }
  ++n_refs_;
}

void OxSgGeometryCorePrimitive::remove_ref() const {
  if (n_refs_ < 1) {
    report(__LINE__);
  }
  --n_refs_;
}

int OxSgGeometryCorePrimitive::n_refs() const {
  if (n_refs_ < 0) {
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
