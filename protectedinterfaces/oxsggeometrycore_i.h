// Geometry core: its identifier, the reference handle and the core itself.
#pragma once

#include "oxbase.h"
#include "oxda.h"
#include "oxge.h"

#include "oxsgcore_i.h"
#include "oxsgexport.h"
#include "oxsggeometrycoreprimitive_i.h"

#include <cstdint>
#include <type_traits>

/// Identifier of a geometry core: two words chosen by the caller. The library gives them no
/// meaning; it stores, copies and returns them.
struct VORNOXSG_EXPORT OxSgGeometryCoreIdent {
  std::uint32_t word0_ = 0;
  std::uint32_t word1_ = 0;
};

/// Gives back one reference to an object counted through OxRCObj by the release protocol:
/// remove_ref, then n_refs, and the holder that sees 0 destroys the object through its virtual
/// destructor. Null does nothing. Every holder of a counted object lets go of it through this
/// function, directly or through OxSgRCHandle.
template <class T>
void oxsg_release(T* const object) {
  static_assert(std::is_base_of<OxRCObj, T>::value, "counted through OxRCObj");
  static_assert(std::has_virtual_destructor<T>::value, "destroyed through its own destructor");
  if (object != nullptr) {
    const OxRCObj* const counted = object;
    counted->remove_ref();
    if (counted->n_refs() == 0) {
      delete object;
    }
  }
}

/// Holds one reference to an object counted through OxRCObj, or null. Takes a reference when it
/// takes an object and gives it back by the release protocol when it lets go: remove_ref, then
/// n_refs, and the object is destroyed through its virtual destructor when that answers 0.
/// Reference calls go through the OxRCObj base, which need not be T's first base.
template <class T>
class OxSgRCHandle {
public:
  OxSgRCHandle()
      : object_(nullptr) {}
  /// Shares the other handle's object and adds one reference to it.
  OxSgRCHandle(const OxSgRCHandle& other)
      : object_(other.object_) {
    take(object_);
  }
  OxSgRCHandle& operator=(const OxSgRCHandle&) = delete;
  ~OxSgRCHandle() {
    release(object_);
    object_ = nullptr;
  }

  /// Replaces the held object; handed the object it already holds (null included), changes
  /// nothing.
  OxSgRCHandle& operator=(T* const object) {
    if (object == object_) {
      return *this;
    }
    // The old object is released before the new one gains its reference: keep this order.
    release(object_);
    object_ = object;
    take(object_);
    return *this;
  }

  T* get() { return object_; }
  const T* get() const { return object_; }

private:
  static void take(const T* const object) {
    if (object != nullptr) {
      const OxRCObj* const counted = object;
      counted->add_ref();
    }
  }

  static void release(T* const object) { oxsg_release(object); }

  T* object_; // one reference held on this handle's account
};

/// Makes a node a piece of geometry. Carries a fixed identifier and shares, by reference
/// counting, up to three objects: a geometry object, a primitive holder (reached only through
/// get_primitive) and texture attributes. Holds one reference to each non-null one and never
/// destroys an object on which other references remain. Copying shares; there is no assignment.
class VORNOXSG_EXPORT OxSgGeometryCore : public OxSgCore {
public:
  /// The identifier with both words 0, no objects. Not explicit, so that `= {}` and arrays
  /// initialised from braces work under every compiler.
  OxSgGeometryCore();
  /// The given identifier, no objects.
  explicit OxSgGeometryCore(OxSgGeometryCoreIdent ident);
  /// Shares the three objects of the other core, adding one reference to each non-null one.
  OxSgGeometryCore(const OxSgGeometryCore& other);
  OxSgGeometryCore& operator=(const OxSgGeometryCore&) = delete;
  /// Gives back the references in the order texture attributes, primitive holder, geometry object.
  ~OxSgGeometryCore() override;

  /// Writes nothing.
  void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const override;
  /// Answers a default-constructed result.
  OxResult check_validity() override;

  OxSgGeometryCoreIdent get_ident() const { return ident_; }

  // Each setter accepts null, which empties the slot.
  /// Takes a reference to the object and gives back the one held before (release protocol);
  /// renews no node's revision. compute_bbox reads the object's own box.
  void set_geometry(OxGeObject* const geometry);
  OxGeObject* get_geometry() { return geometry_.get(); }
  const OxGeObject* get_geometry() const { return geometry_.get(); }

  /// Shares the holder as set_geometry shares the geometry object.
  void set_primitive(OxSgGeometryCorePrimitive* const holder);
  /// The primitive of the held holder; null without a holder or when the holder holds none.
  OxDaGaPrimitive* get_primitive();
  /// The primitive of the held holder; null without a holder or when the holder holds none.
  const OxDaGaPrimitive* get_primitive() const;

  /// Shares the texture attributes as set_geometry shares the geometry object.
  void set_texture_attribs(OxDaGlTextureAttrib* const texture_attribs);
  const OxDaGlTextureAttrib* get_texture_attribs() const { return texture_attribs_.get(); }

private:
  OxSgGeometryCoreIdent ident_;                              // fixed at construction
  OxSgRCHandle<OxGeObject> geometry_;                        // shared: one reference held
  OxSgRCHandle<OxSgGeometryCorePrimitive> primitive_holder_; // shared: one reference held
  OxSgRCHandle<OxDaGlTextureAttrib> texture_attribs_;        // shared: one reference held
};
