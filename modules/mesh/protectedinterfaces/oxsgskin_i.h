// Skins and morph targets of meshes, and the transformations of nodes that pose them.
#pragma once

#include "ox3d.h"

#include "oxsgmeshexport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OxSgMeshObject;
class OxSgNode;

/// How a mesh's vertices follow a skeleton: each vertex takes up to four joints with weights
/// that sum to 1. A joint's matrix is the joint node's transformation in the root's coordinates
/// times its inverse bind matrix (which takes the mesh's coordinates to the joint's at rest).
struct VORNOXSGMESH_EXPORT OxSgSkin {
  static constexpr unsigned int kWeightsPerVertex = 4;

  std::vector<std::string> joint_names;
  /// The joints' nodes of the import scene, parallel to joint_names; not owned, valid while the
  /// scene lives; null for a joint the tree has no node for.
  std::vector<const OxSgNode*> joints;
  std::vector<Ox3dTransform> inverse_bind; // parallel to joints
  /// Four joint numbers and four weights per vertex; unused places have weight 0. A vertex
  /// without weights has four zero weights and stays where the mesh puts it.
  std::vector<std::uint16_t> vertex_joints;
  std::vector<float> vertex_weights;
  /// Vertices that had more than four weights: their four largest were kept and scaled to sum
  /// to 1.
  std::size_t folded_vertices = 0;
};

/// One morph target of a mesh: positions (and normals, when the file gives them) that replace
/// the mesh's own as its weight grows.
struct VORNOXSGMESH_EXPORT OxSgMorphTarget {
  std::string name;
  std::vector<float> positions; // three floats per vertex, the target's whole positions
  std::vector<float> normals;   // empty, or three floats per vertex
  double default_weight = 0.0;
};

/// The node's transformation in the root's coordinates: the product of the transformation
/// cores from the root down to the node itself, through the parent links.
VORNOXSGMESH_EXPORT Ox3dTransform oxsg_world_transformation(const OxSgNode* node);

/// The inverse of an affine transformation; the identity for a singular one.
VORNOXSGMESH_EXPORT Ox3dTransform oxsg_inverse(const Ox3dTransform& t);

/// The mesh's vertices posed by its skin at the joints' current transformations, in the
/// coordinates of `mesh_node` (the node that draws the mesh): for each vertex
/// inverse(world(mesh_node)) * sum of weight * world(joint) * inverse bind * vertex. Three floats
/// per vertex; the mesh's own positions for a mesh without a skin.
VORNOXSGMESH_EXPORT void oxsg_pose_skin(const OxSgMeshObject& mesh, const OxSgNode* mesh_node,
                                        std::vector<float>& positions);

/// The box of those posed vertices (`scratch` holds them; passed in so that a caller posing many
/// meshes reuses one buffer); the empty box for a mesh without vertices.
VORNOXSGMESH_EXPORT Ox3dBBox oxsg_posed_box(const OxSgMeshObject& mesh, const OxSgNode* mesh_node,
                                            std::vector<float>& scratch);
