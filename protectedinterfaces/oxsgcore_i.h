// Node cores: the abstract core, the group core and the transformation core.
#pragma once

#include "ox3d.h"
#include "oxbase.h"

#include "oxsgexport.h"

/// Gives a scene node its meaning. A node owns its core and destroys it through the virtual
/// destructor. Cores carry no kind tag: code that needs the kind asks the run-time type.
/// A core knows no node; changing a core renews no revision by itself.
class VORNOXSG_EXPORT OxSgCore {
public:
  OxSgCore() = default;
  OxSgCore(const OxSgCore&) = default;
  OxSgCore& operator=(const OxSgCore&) = default;
  virtual ~OxSgCore();

  virtual void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const = 0;
  virtual OxResult check_validity() = 0;
};

/// Groups the boxes of a node's children, unchanged.
class VORNOXSG_EXPORT OxSgGroupCore : public OxSgCore {
public:
  OxSgGroupCore() = default;
  OxSgGroupCore(const OxSgGroupCore&) = default;
  OxSgGroupCore& operator=(const OxSgGroupCore&) = default;
  ~OxSgGroupCore() override;

  /// Writes nothing.
  void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const override;
  /// Answers a default-constructed result.
  OxResult check_validity() override;
};

/// Applies its transformation, held by value, to the box of a node's children.
class VORNOXSG_EXPORT OxSgTransformationCore : public OxSgCore {
public:
  OxSgTransformationCore() = default;
  OxSgTransformationCore(const OxSgTransformationCore&) = default;
  OxSgTransformationCore& operator=(const OxSgTransformationCore&) = default;
  ~OxSgTransformationCore() override;

  /// Writes nothing.
  void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const override;
  /// Answers a default-constructed result.
  OxResult check_validity() override;

  /// Copies the argument into the core; the caller keeps its object.
  void set_transformation(const Ox3dTransform& transformation) { transformation_ = transformation; }
  const Ox3dTransform& get_transformation() const { return transformation_; }

private:
  Ox3dTransform transformation_;
};
