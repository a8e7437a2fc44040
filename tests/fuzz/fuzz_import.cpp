// Differential fuzz target of the import module's mapping: builds assimp scenes in memory from
// the input (hierarchies, shared, empty and unused meshes, faces naming missing vertices,
// matrices with NaN, infinities, projective fourth rows and rounding noise there, vertices that
// are not finite) and checks the module against a model: whether the scene is refused, and for a
// scene it takes, the tree's links, counts, names and mesh sharing, and the box of compute_bbox
// against the independent double-precision computation of tests/support/scene_maker.h.
#include "fuzz_support.h"

#include "oxsgimportbuilder.h"
#include "scene_maker.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include <assimp/scene.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using oxfuzz::Bytes;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/// A coordinate: mostly small values that make boxes easy to read, sometimes large ones, and
/// rarely a value that is not finite.
float coordinate(Bytes& in) {
  const std::uint8_t b = in.byte();
  switch (b % 16) {
  case 0:
    return b >= 128 ? kNaN : -kInf;
  case 1:
    return b >= 128 ? kInf : -0.0f;
  case 2:
    return float(int(in.u16()) - 32768) * 30.0f; // up to about 1e6
  case 3:
    return float(int(in.u16()) - 32768) / 65536.0f;
  default:
    return float(int(b) - 128) / 8.0f;
  }
}

/// A matrix entry of a rotation, scaling or shear part: bounded, so that products over a deep
/// chain stay finite in double.
float factor(Bytes& in) {
  const std::uint8_t b = in.byte();
  return b == 255 ? kNaN : float(int(b) - 128) / 32.0f;
}

struct Expect {
  bool refused = false;
};

aiMatrix4x4 matrix(Bytes& in, Expect& expect) {
  aiMatrix4x4 m;
  const std::uint8_t kind = in.byte();
  switch (kind % 8) {
  case 0:
  case 1:
    break; // identity: a group core
  case 2: {
    const float x = coordinate(in);
    const float y = coordinate(in);
    const float z = coordinate(in);
    m = oxtest::translation(x, y, z);
    break;
  }
  case 3:
  case 4:
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        m[r][c] = factor(in);
      }
      m[r][3] = coordinate(in);
    }
    break;
  case 5: {
    // A fourth row with noise below the module's threshold, or a projective one above it.
    const std::uint8_t row = in.byte();
    const float amount = row & 1 ? 2e-3f : 1e-7f;
    m[3][row >> 1 & 3] += (row & 8 ? -amount : amount);
    m[0][3] = coordinate(in);
    break;
  }
  case 6: {
    const unsigned int r = in.byte() & 3;
    const unsigned int c = in.byte() & 3;
    m[r][c] = in.byte() & 1 ? kNaN : kInf;
    break;
  }
  default:
    m = oxtest::translation(0, 0, 0);
    m.a1 = factor(in);
    m.b2 = factor(in);
    m.c3 = factor(in);
    break;
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      expect.refused = expect.refused || !std::isfinite(m[r][c]);
    }
  }
  const double noise = 1e-6;
  expect.refused = expect.refused || std::fabs(double(m.d1)) > noise ||
                   std::fabs(double(m.d2)) > noise || std::fabs(double(m.d3)) > noise ||
                   std::fabs(double(m.d4) - 1.0) > noise;
  return m;
}

aiMesh* mesh(Bytes& in, unsigned int index, Expect& expect) {
  const unsigned int vertices = in.byte() % 7;
  std::vector<float> xyz;
  for (unsigned int k = 0; k < vertices * 3; ++k) {
    xyz.push_back(coordinate(in));
    expect.refused = expect.refused || !std::isfinite(xyz.back());
  }
  std::vector<unsigned int> triangles;
  const unsigned int faces = in.byte() % 4;
  for (unsigned int k = 0; k < faces * 3; ++k) {
    // Mostly a vertex of the mesh, sometimes one past its end.
    const unsigned int limit = vertices + 1;
    triangles.push_back(in.byte() % limit);
    expect.refused = expect.refused || triangles.back() >= vertices;
  }
  return oxtest::make_mesh("mesh" + std::to_string(index), xyz, triangles);
}

void run(Bytes& in) {
  Expect expect;
  oxfuzz::context().operation = "meshes";
  const unsigned int mesh_count = in.byte() % 5;
  std::vector<aiMesh*> meshes;
  for (unsigned int i = 0; i < mesh_count; ++i) {
    meshes.push_back(mesh(in, i, expect));
  }

  // Each new node hangs under one made before it: always a tree, of any shape.
  oxfuzz::context().operation = "nodes";
  const unsigned int node_count = 1 + in.byte() % 24;
  std::vector<aiNode*> nodes;
  std::vector<std::vector<aiNode*>> children(node_count);
  std::vector<unsigned int> uses(mesh_count, 0);
  for (unsigned int i = 0; i < node_count; ++i) {
    const aiMatrix4x4 m = matrix(in, expect);
    std::vector<unsigned int> refs;
    const unsigned int ref_count = in.byte() % 4;
    for (unsigned int k = 0; k < ref_count; ++k) {
      const unsigned int ref = in.byte() % (mesh_count + 1);
      refs.push_back(ref);
      if (ref < mesh_count) {
        ++uses[ref];
      } else {
        expect.refused = true;
      }
    }
    const bool unnamed = (in.byte() & 1) != 0;
    nodes.push_back(oxtest::make_node(unnamed ? "" : "node" + std::to_string(i), m, refs));
    if (i > 0) {
      children[in.byte() % i].push_back(nodes.back());
    }
  }
  for (unsigned int i = 0; i < node_count; ++i) {
    if (!children[i].empty()) {
      oxtest::with_children(nodes[i], children[i]);
    }
  }
  const auto scene = oxtest::make_scene(nodes[0], meshes);

  oxfuzz::context().operation = "build";
  oxfuzz::ReportLog log;
  std::unique_ptr<OxSgImportScene> built;
  bool refused = false;
  try {
    built = OxSgImportBuilder::build(*scene, "fuzz");
  } catch (const OxSgImportError& e) {
    refused = true;
    OXFUZZ_CHECK(std::string(e.what()).rfind("fuzz: ", 0) == 0);
  }
  OXFUZZ_CHECK(refused == expect.refused);
  if (refused) {
    log.check();
    return;
  }

  oxfuzz::context().operation = "tree";
  const oxtest::Reference ref = oxtest::reference(*scene);
  OXFUZZ_CHECK(built->node_count() == ref.nodes);
  OXFUZZ_CHECK(built->file_node_count() == node_count);
  OXFUZZ_CHECK(built->get_root() == built->get_node(0));
  OXFUZZ_CHECK(built->get_root()->get_parent() == nullptr);
  OXFUZZ_CHECK(std::string(built->get_name(built->get_root())) == nodes[0]->mName.C_Str());
  for (std::size_t i = 0; i < built->node_count(); ++i) {
    const OxSgNode* node = built->get_node(i);
    OXFUZZ_CHECK(built->get_index(node) == i);
    OXFUZZ_CHECK(node->get_core() != nullptr);
    for (const OxSgNode* child : node->get_children()) {
      OXFUZZ_CHECK(child->get_parent() == node);
    }
    if (i > 0) {
      OXFUZZ_CHECK(node->get_parent()->get_children().count(const_cast<OxSgNode*>(node)) == 1);
    }
  }
  OXFUZZ_CHECK(built->get_meshes().size() == mesh_count);
  for (unsigned int i = 0; i < mesh_count; ++i) {
    OXFUZZ_CHECK(built->get_meshes()[i]->n_refs() == int(1 + uses[i]));
  }

  oxfuzz::context().operation = "box";
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, built->get_root());
  graph.compute_bbox(0);
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  const double tol = oxtest::tolerance(ref);
  OXFUZZ_CHECK(box.is_empty() == ref.box.empty());
  OXFUZZ_CHECK(box.is_empty() || oxtest::box_near(box, ref.box, tol));
  OXFUZZ_CHECK(ref.vertices.empty() || oxtest::box_holds(box, ref.vertices, tol));
  built.reset();
  log.check();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oxfuzz::context().step = 1;
  oxfuzz::context().operation = "start";
  Bytes in(data, size);
  run(in);
  return 0;
}
