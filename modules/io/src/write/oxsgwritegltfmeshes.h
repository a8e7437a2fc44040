// The vertex data of the writer's glTF files: the binary buffer's views and accessors, and the
// primitive of a mesh object or of a box.
#pragma once

#include "read/oxsgtinygltf.h"

#include <cstddef>
#include <string>
#include <vector>

class Ox3dBBox;
class OxSgMeshObject;

/// Appends bytes to the model's first buffer in a view of their own, at an offset that is a
/// multiple of 4; answers the view's index.
int oxsg_gltf_add_view(tinygltf::Model& model, const void* data, std::size_t size, int target,
                       int stride = 0);

/// Adds an accessor of a view and answers its index.
int oxsg_gltf_add_accessor(tinygltf::Model& model, int view, int component, int type,
                           std::size_t count, std::vector<double> min = {},
                           std::vector<double> max = {});

/// The primitive (without its material) of a mesh object: positions, unit normals, the first
/// texture-coordinate set and the first vertex-color set, and triangles, line segments or points
/// (a mesh object of several kinds keeps its first of that order, the others said in
/// `not_kept`). Adds nothing for a mesh without vertices.
void oxsg_gltf_fill_mesh(tinygltf::Model& model, tinygltf::Primitive& out,
                         const OxSgMeshObject& mesh, std::vector<std::string>& not_kept);

/// The primitive of a closed box: eight corners and twelve triangles facing outwards.
void oxsg_gltf_fill_box(tinygltf::Model& model, tinygltf::Primitive& out, const Ox3dBBox& box);
