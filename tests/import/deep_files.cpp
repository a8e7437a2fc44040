// The io module: files nested far deeper than a thread's usual stack takes. assimp's readers
// recurse per level, so these loads only survive on the parser's own large stack; the tree they
// give is linked bottom-up, each node's revision newer than its children's. Kept out of the
// valgrind run (a *_test program of tests/ would be in it): under valgrind a load of 10^5 nodes
// takes minutes.
#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgscenewriter_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string write_file(const std::string& name, const std::string& bytes) {
  const fs::path path =
      fs::temp_directory_path() / ("vornoxsg_deep_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

/// Collada nodes nested `depth` deep (368 KB for 10^4).
std::string nested_collada(std::size_t depth) {
  std::string text = "<?xml version=\"1.0\"?>\n<COLLADA "
                     "xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                     "<asset><up_axis>Y_UP</up_axis></asset>\n"
                     "<library_visual_scenes><visual_scene id=\"scene\">\n";
  for (std::size_t i = 0; i < depth; ++i) {
    text += "<node id=\"n" + std::to_string(i) + "\" name=\"n" + std::to_string(i) + "\">";
  }
  for (std::size_t i = 0; i < depth; ++i) {
    text += "</node>";
  }
  return text + "\n</visual_scene></library_visual_scenes>\n"
                "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
}

/// A glTF 2.0 chain of `length` nodes, each the only child of the one before.
std::string gltf_chain(std::size_t length) {
  std::string text = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                     "\"nodes\":[";
  for (std::size_t i = 0; i + 1 < length; ++i) {
    text += "{\"children\":[" + std::to_string(i + 1) + "]},";
  }
  return text + "{}]}";
}

/// The depth of the deepest node (the root's is 1), walked on the library's explicit stack.
std::size_t deepest(const OxSgImportScene& scene) {
  OxSgTraversal walk(scene.get_root());
  std::size_t depth = 0;
  while (walk.next()) {
    depth = std::max(depth, walk.depth() + 1);
  }
  return depth;
}

TEST(DeepFiles, ColladaNested10000DeepLoads) {
  const std::string path = write_file("nested.dae", nested_collada(10000));
  const auto scene = OxSgImportScene::load(path);
  fs::remove(path);
  EXPECT_GE(scene->file_node_count(), 10000u);
  EXPECT_GE(deepest(*scene), 10000u);
}

TEST(DeepFiles, GltfChainOf100000NodesLoadsLinkedBottomUp) {
  const std::size_t length = 100000;
  const std::string path = write_file("chain.gltf", gltf_chain(length));
  const auto scene = OxSgImportScene::load(path);
  fs::remove(path);
  ASSERT_EQ(length, scene->file_node_count());
  EXPECT_EQ(length, deepest(*scene));
  // Down the chain: each parent link agrees with the children set, and every node's revision
  // differs from its child's (the chain was built from the leaves up: no child's renewal was
  // the last to reach its parent).
  const OxSgNode* node = scene->get_root();
  std::size_t links = 0;
  while (!node->get_children().empty()) {
    const OxSgNode* const child = *node->get_children().begin();
    ASSERT_EQ(node, child->get_parent());
    ASSERT_NE(node->revision(), child->revision());
    node = child;
    ++links;
  }
  EXPECT_EQ(length - 1, links);
}

/// A chain of `length` group nodes built in code, each the only child of the one before, with a
/// triangle below the last; linked from the bottom up, as building a deep tree is cheap.
struct Chain {
  std::vector<std::unique_ptr<OxSgNode>> nodes;

  explicit Chain(std::size_t length) {
    nodes.reserve(length + 1);
    for (std::size_t i = 0; i < length; ++i) {
      nodes.emplace_back(new OxSgNode());
      OxSgCore* group = new OxSgGroupCore();
      nodes.back()->set_core(group);
    }
    auto* mesh = new OxSgMeshObject();
    mesh->positions_ = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh->indices_ = {0, 1, 2};
    mesh->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 0));
    auto* geometry = new OxSgGeometryCore();
    geometry->set_geometry(mesh);
    OxSgCore* core = geometry;
    nodes.emplace_back(new OxSgNode());
    nodes.back()->set_core(core);
    for (std::size_t i = nodes.size(); i-- > 1;) {
      nodes[i]->set_parent(nodes[i - 1].get());
      nodes[i - 1]->add_child(nodes[i].get());
    }
  }
  const OxSgNode* top() const { return nodes.front().get(); }
};

// Chains of 10^5 nodes in every format, and of 10^6 in one format that takes them and one that
// does not (a write of 10^6 levels takes seconds): each is written, and the glTF one reads back
// as deep, or it is refused with the writer's error naming the depth; never a crash.
TEST(DeepWrites, ChainsAreWrittenOrRefusedByDepth) {
  const struct {
    std::size_t length;
    const char* format;
    bool written;
  } cases[] = {
      {100000, "glb", true},  {100000, "gltf", true},  {100000, "obj", true},
      {100000, "ply", true},  {100000, "stl", true},   {100000, "dae", false},
      {100000, "3mf", true},  {100000, "fbx", true},   {100000, "x3d", false},
      {1000000, "obj", true}, {1000000, "fbx", false},
  };
  std::unique_ptr<Chain> chain;
  for (const auto& c : cases) {
    if (OxSgSceneWriter::find_format(c.format) == nullptr) {
      continue;
    }
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.length));
    if (!chain || chain->nodes.size() != c.length + 1) {
      chain.reset();
      chain = std::make_unique<Chain>(c.length);
    }
    const std::string path = write_file(std::string("chain.") + c.format, "");
    fs::remove(path);
    std::string refusal;
    try {
      OxSgSceneWriter::write(chain->top(), path);
    } catch (const OxSgWriteError& e) {
      refusal = e.what();
    }
    if (c.written) {
      EXPECT_EQ("", refusal);
      EXPECT_GT(fs::file_size(path), 0u);
    } else {
      EXPECT_NE(std::string::npos,
                refusal.find("the tree is " + std::to_string(c.length) + " levels deep"))
          << refusal;
      EXPECT_FALSE(fs::exists(path));
    }
    if (c.written && c.length == 100000 && std::string(c.format) == "glb") {
      EXPECT_EQ(c.length + 1, deepest(*OxSgImportScene::load(path)));
    }
    fs::remove(path);
  }
}

} // namespace
