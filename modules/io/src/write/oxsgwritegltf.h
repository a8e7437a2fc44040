// The writer's glTF 2.0 files, made straight from the collected tree through tinygltf: binary
// (one file, its images embedded) and JSON (its buffer in a .bin file, its images copied beside).
#pragma once

#include "oxsgwritetree.h"

#include <string>
#include <vector>

class OxSgStagedFiles;

/// Writes the collected tree to `path` as glTF 2.0, every file through the staged files (the
/// caller commits them). Each file node becomes a node with its matrix (none where it is the
/// identity); the meshes of a node become the primitives of one glTF mesh, shared by every node
/// that shows the same meshes, and each mesh source's vertex data is written once however many
/// meshes use it. Primitives carry positions, unit normals, the first texture-coordinate set and
/// the first vertex-color set, and are triangles, line segments or points (a mesh object of
/// several kinds keeps its first of that order). Materials carry their colors, opacity,
/// sidedness and diffuse texture. What the file cannot hold, or a texture that cannot be
/// written, is appended to `not_kept`, one line each. Throws OxSgWriteError, labelled `label`.
void oxsg_write_gltf(const OxSgWriteTree& tree, const OxSgWriteOptions& options, bool binary,
                     const std::string& path, OxSgStagedFiles& files, const std::string& label,
                     std::vector<std::string>& not_kept);
