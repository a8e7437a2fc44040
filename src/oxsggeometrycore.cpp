// Geometry core.
#include "oxsggeometrycore_i.h"

#include "oxsgdiagnostics.h"

OxSgGeometryCore::OxSgGeometryCore()
    : ident_() {}

OxSgGeometryCore::OxSgGeometryCore(OxSgGeometryCoreIdent ident)
    : ident_(ident) {}

// The handles are copy-constructed in field order: each adds one reference to what it shares.
OxSgGeometryCore::OxSgGeometryCore(const OxSgGeometryCore& other) = default;

OxSgGeometryCore::~OxSgGeometryCore() {
  // Spelled out so that the order does not hang on the order of the fields; the handles'
  // own destructors then find nothing left to release.
  texture_attribs_ = nullptr;
  primitive_holder_ = nullptr;
  geometry_ = nullptr;
}

void OxSgGeometryCore::debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const {
  oxsg_detail::debug_nothing(journal, level, recursive, indent);
}

OxResult OxSgGeometryCore::check_validity() {
  return oxsg_detail::valid_result();
}

void OxSgGeometryCore::set_geometry(OxGeObject* const geometry) {
  geometry_ = geometry;
}

void OxSgGeometryCore::set_primitive(OxSgGeometryCorePrimitive* const holder) {
  primitive_holder_ = holder;
}

OxDaGaPrimitive* OxSgGeometryCore::get_primitive() {
  OxSgGeometryCorePrimitive* const holder = primitive_holder_.get();
  return holder != nullptr ? holder->get_primitive() : nullptr;
}

const OxDaGaPrimitive* OxSgGeometryCore::get_primitive() const {
  const OxSgGeometryCorePrimitive* const holder = primitive_holder_.get();
  return holder != nullptr ? holder->get_primitive() : nullptr;
}

void OxSgGeometryCore::set_texture_attribs(OxDaGlTextureAttrib* const texture_attribs) {
  texture_attribs_ = texture_attribs;
}
