// Scene graph: viewport records, material and color tables, bounding boxes.
#pragma once

#include "ox3d.h"
#include "oxbase.h"
#include "oxgc.h"
#include "oxsd.h"

#include "oxarray_i.h"

#include "oxsgexport.h"

#include <map>

class OxSgNode;
class OxSdEnvironment;
class OxSdLightSource;
class OxDaGaVariantProperty;

/// What a calling module's graphics views show. Keeps one record per viewport index (the nodes
/// to draw, their light lists, environment, variant, background color and bounding box), a
/// numbered material table and a numbered color table with a default for missing entries, a
/// material revision and a view layout.
///
/// Ownership: the graph owns its records, defaults, view layout and table entries (each entry is
/// a copy the graph made; every graph, copies included, owns its own entries). It does not own
/// the nodes, light lists, environments and variant properties that the records point to.
class VORNOXSG_EXPORT OxSgGraph {
public:
  typedef OxArray<OxSdLightSource*, OxAllocator<OxSdLightSource*>> light_list_type;

  /// Per-viewport record with public fields. Owns its box and its color; its six pointers are
  /// not owned, and copies of a record point to the same objects.
  class VORNOXSG_EXPORT GraphViewportData {
  public:
    GraphViewportData();
    GraphViewportData(const GraphViewportData& other);
    /// All or nothing: when copying the color fails, the record keeps every field it had.
    GraphViewportData& operator=(const GraphViewportData& other);
    ~GraphViewportData();

    OxSgNode* node_;                 ///< main scene node; not owned
    OxSgNode* gui_node_;             ///< GUI scene node; not owned
    Ox3dBBox bbox_;                  ///< filled by compute_bbox; empty until then
    OxSdEnvironment* environment_;   ///< not owned
    light_list_type* lights_;        ///< light list of the main node; not owned
    light_list_type* gui_lights_;    ///< light list of the GUI node; not owned
    OxDaGaVariantProperty* variant_; ///< not owned
    OxGcRGBAColor background_color_; ///< the record's own copy
  };

  /// A graph without records, with empty tables, material revision 0, the built-in default
  /// material ("default_material") and default color (0, 1, 0, 1).
  OxSgGraph();
  /// Copies every record, the defaults, the view layout, the material revision and duplicates of
  /// every table entry; the two graphs change independently afterwards.
  OxSgGraph(const OxSgGraph& other);
  OxSgGraph& operator=(const OxSgGraph&) = delete;
  /// Destroys the table entries; the nodes and objects the records point to are left alone.
  virtual ~OxSgGraph();

  /// Writes nothing.
  virtual void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const;
  /// Answers a default-constructed result.
  virtual OxResult check_validity();

  /// The graph's own view layout, never a copy.
  OxSdViewLayout& get_viewlayout() { return viewlayout_; }
  const OxSdViewLayout& get_viewlayout() const { return viewlayout_; }

  // Material table. Slots are empty or hold an entry; reserve_materials(i) makes slots 0..i.

  /// The entry of the slot; the default material for an empty slot, and for an index beyond the
  /// table after a report.
  const OxGcRGBAMaterial* get_material(unsigned int index) const;
  /// Number of material slots, empty ones included.
  unsigned int get_number_of_materials() const { return materials_.size(); }
  /// Counts every set_material that stored a material, and nothing else.
  unsigned int get_material_revision() const { return material_revision_; }
  /// Stores a copy of the material (the caller keeps its object) and raises the material
  /// revision; an index beyond the table, or a null material, is reported and changes nothing.
  void set_material(unsigned int index, OxGcRGBAMaterial* const material);
  /// Empties the slot; an index beyond the table is reported and changes nothing.
  void delete_material(unsigned int index);
  /// Grows the table to slots 0..index (existing slots keep their entries); a table that already
  /// has the slot, and index 4294967295, are reported and change nothing; so is a table that
  /// cannot grow that far (its capacity would pass 32 bits: reported by the table's array).
  void reserve_materials(unsigned int index);

  // Color table: as the material table, without a revision and without a count.

  /// The entry of the slot. An empty slot is reported and answers null; an index beyond the table
  /// is reported and answers the default color.
  const OxGcRGBAColor* get_color(unsigned int index) const;
  /// Stores a copy of the color; an index beyond the table, or a null color, is reported and
  /// changes nothing.
  void set_color(unsigned int index, OxGcRGBAColor* const color);
  /// Empties the slot; an index beyond the table is reported and changes nothing.
  void delete_color(unsigned int index);
  /// Grows the table to slots 0..index; reported and unchanged when it already has the slot.
  void reserve_colors(unsigned int index);

  // Viewport table. Every writing operation, and compute_bbox, creates a missing record; a
  // record keeps its address for the life of the graph. Attached objects are not owned.

  /// Makes the node (null allowed) the viewport's main node; the node's links and revision
  /// stay as they are, and the box is not recomputed.
  void attach_node_to_viewport(unsigned int viewport, OxSgNode* const node);
  /// Makes the node (null allowed) the viewport's GUI node, walked after the main node.
  void attach_gui_node_to_viewport(unsigned int viewport, OxSgNode* const node);
  /// Stores the caller's list by pointer: later changes to the list are seen through the record.
  void attach_lights_to_viewport(unsigned int viewport, light_list_type* const lights);
  /// Stores the caller's list for the GUI node by pointer.
  void attach_gui_lights_to_viewport(unsigned int viewport, light_list_type* const lights);
  void attach_environment_to_viewport(unsigned int viewport, OxSdEnvironment* const environment);
  void attach_variant_to_viewport(unsigned int viewport, OxDaGaVariantProperty* const variant);
  /// Copies the color into the record.
  void set_background_color(unsigned int viewport, OxGcRGBAColor color);
  /// The record of the viewport, or null; never creates one.
  const GraphViewportData* get_viewport_data(unsigned int viewport) const;
  /// Every record, by ascending viewport index, for a caller that looks at all viewports (to
  /// take a node out of each record that shows it, say). Read-only: records change through the
  /// operations above. Defined here, so that the library gains no code for it.
  const std::map<unsigned int, GraphViewportData>& get_viewports() const { return viewports_; }

  /// Computes the box of what the viewport shows: the active and visible parts of the trees
  /// under its main node and its GUI node, through geometry, transformation and group cores.
  /// Changes no revision and no field other than the record's box.
  void compute_bbox(unsigned int viewport);

private:
  typedef OxArray<OxGcRGBAMaterial*, OxAllocator<OxGcRGBAMaterial*>> material_table_type;
  typedef OxArray<OxGcRGBAColor*, OxAllocator<OxGcRGBAColor*>> color_table_type;

  GraphViewportData& find_or_insert(unsigned int viewport);
  /// Adds the contribution of the node and everything below it to the box.
  void compute_node_bbox(const OxSgNode* const node, Ox3dBBox& box) const;

  std::map<unsigned int, GraphViewportData> viewports_;
  OxGcRGBAMaterial default_material_;
  material_table_type materials_; // entries owned
  unsigned int material_revision_;
  OxGcRGBAColor default_color_;
  color_table_type colors_; // entries owned
  OxSdViewLayout viewlayout_;
};

inline const OxGcRGBAMaterial* OxSgGraph::get_material(unsigned int index) const {
  const bool in_table = index < materials_.size();
  if (!in_table) {
    // check get_material.index: the index is beyond the material table; the default material
    // answers
    kvt_report("protectedinterfaces/oxsggraph_i.h", __LINE__);
  }
  if (!in_table) {
    return &default_material_;
  }
  const OxGcRGBAMaterial* const entry = materials_[index];
  return entry != nullptr ? entry : &default_material_;
}

inline const OxGcRGBAColor* OxSgGraph::get_color(unsigned int index) const {
  const bool in_table = index < colors_.size();
  if (!in_table) {
    // check get_color.index: the index is beyond the color table; the default color answers
    kvt_report("protectedinterfaces/oxsggraph_i.h", __LINE__);
  } else if (colors_[index] == nullptr) {
    // check get_color.empty: the color slot is empty; null answers
    kvt_report("protectedinterfaces/oxsggraph_i.h", __LINE__);
  }
  if (!in_table) {
    return &default_color_;
  }
  return colors_[index];
}
