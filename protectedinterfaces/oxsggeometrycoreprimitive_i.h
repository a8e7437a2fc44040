// Primitive holder: the reference-counted wrapper through which geometry cores share a primitive.
#pragma once

#include "oxbase.h"
#include "oxda.h"

#include "oxsgexport.h"

/// Lets several geometry cores share one primitive. Owns the primitive and destroys it with
/// itself; keeps a count of its own in place of OxRCObj's. It never destroys itself: the holder
/// that gives back the last reference does (release protocol). Copying is not offered, so that
/// no two holders ever own, and destroy, the same primitive.
///
/// Every reference operation checks the count, reports a bad one to kvt_assertion_handler with
/// "src/oxsggeometrycoreprimitive.cpp" and the line of the check, then carries on with plain
/// signed arithmetic: an over-released holder is left with a negative count. The count never
/// overflows: once at INT_MAX or INT_MIN it stays there, and a reference beyond INT_MAX is
/// reported; a holder pinned at INT_MAX is therefore never destroyed by a release.
class VORNOXSG_EXPORT OxSgGeometryCorePrimitive : public OxRCObj {
public:
  /// Takes over the primitive (null allowed); the count starts at 0.
  explicit OxSgGeometryCorePrimitive(OxDaGaPrimitive* primitive);
  OxSgGeometryCorePrimitive(const OxSgGeometryCorePrimitive&) = delete;
  OxSgGeometryCorePrimitive& operator=(const OxSgGeometryCorePrimitive&) = delete;
  /// Destroys the primitive; the count is not looked at.
  ~OxSgGeometryCorePrimitive() override;

  /// Reports a negative count, then adds 1; at INT_MAX reports and changes nothing.
  void add_ref() const override;
  /// Reports a count below 1, then subtracts 1 (not from INT_MAX or INT_MIN); never destroys
  /// the holder.
  void remove_ref() const override;
  /// Reports a negative count, then answers it.
  int n_refs() const override;

  /// Writes nothing.
  virtual void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const;
  /// Answers a default-constructed result.
  virtual OxResult check_validity();

  OxDaGaPrimitive* get_primitive() { return primitive_; }
  const OxDaGaPrimitive* get_primitive() const { return primitive_; }

private:
  OxDaGaPrimitive* primitive_; // owned: destroyed in the destructor; fixed at construction
  mutable int n_refs_;         // changed by the constant reference operations
};
