// The benchmarks' scenes in OpenSceneGraph: the placed copies on the same grid as
// placed_copies.h, and an imported tree rebuilt with the same meshes, for formats osgDB does not
// read and where both sides must draw the same triangles.
#pragma once

#include "placed_copies.h"

#include "oxsggeometrycore_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include <osg/CullFace>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/StateSet>

#include <cstddef>
#include <map>
#include <vector>

namespace bench {

/// OpenSceneGraph's matrices act on row vectors: its element (c, r) is our (r, c).
inline osg::Matrixd osg_matrix(const Ox3dTransform& m) {
  osg::Matrixd matrix;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      matrix(c, r) = m.get(r, c);
    }
  }
  matrix(0, 3) = matrix(1, 3) = matrix(2, 3) = 0.0;
  matrix(3, 3) = 1.0;
  return matrix;
}

/// The view matrix of a rigid camera-to-world transformation (the camera looks down its -z).
inline osg::Matrixd osg_view_matrix(const Ox3dTransform& camera) {
  return osg::Matrixd::inverse(osg_matrix(camera));
}

/// `copies` copies of the model on the grid of PlacedCopies: a group over one MatrixTransform per
/// copy, each holding the model.
inline osg::ref_ptr<osg::Group> osg_copies(osg::Node* model, std::size_t copies,
                                           double spacing = kPlacedSpacing) {
  osg::ref_ptr<osg::Group> root = new osg::Group;
  for (std::size_t i = 0; i < copies; ++i) {
    osg::ref_ptr<osg::MatrixTransform> place =
        new osg::MatrixTransform(osg_matrix(placed_translation(i, spacing)));
    place->addChild(model);
    root->addChild(place);
  }
  return root;
}

/// One Geometry per mesh object, with the same vertices, normals and triangles, drawn from
/// vertex buffer objects; back faces culled where the mesh's surface is one-sided, as the view
/// module draws it.
class OsgFromImport {
public:
  /// The tree below `node` as OpenSceneGraph nodes: a MatrixTransform for each transformation, a
  /// Group for every other node, of the nodes the library's walk enters (the shown ones);
  /// meshes shared where the tree shares them.
  osg::ref_ptr<osg::Node> convert(const OxSgNode* node) {
    std::vector<osg::ref_ptr<osg::Group>> path; // the groups of the walk's path
    osg::ref_ptr<osg::Group> top = new osg::Group();
    for (OxSgTraversal walk(node); walk.next();) {
      if (walk.event() == OxSgTraversal::Event::leave) {
        path.pop_back();
        continue;
      }
      osg::ref_ptr<osg::Group> group;
      if (walk.kind() == OxSgCoreKind::transformation) {
        group = new osg::MatrixTransform(osg_matrix(
            static_cast<const OxSgTransformationCore*>(walk.core())->get_transformation()));
      } else {
        group = new osg::Group();
      }
      if (walk.kind() == OxSgCoreKind::geometry) {
        const auto* mesh = dynamic_cast<const OxSgMeshObject*>(
            static_cast<const OxSgGeometryCore*>(walk.core())->get_geometry());
        if (mesh != nullptr && mesh->triangle_count() > 0) {
          group->addChild(geometry(*mesh));
        }
      }
      if (path.empty()) {
        top = group;
      } else {
        path.back()->addChild(group.get());
      }
      path.push_back(group);
    }
    return top;
  }

private:
  osg::Geometry* geometry(const OxSgMeshObject& mesh) {
    osg::ref_ptr<osg::Geometry>& made = made_[&mesh];
    if (made) {
      return made.get();
    }
    made = new osg::Geometry();
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array();
    for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
      vertices->push_back(osg::Vec3(mesh.positions_[v * 3], mesh.positions_[v * 3 + 1],
                                    mesh.positions_[v * 3 + 2]));
    }
    made->setVertexArray(vertices.get());
    if (mesh.normals_.size() == mesh.positions_.size()) {
      osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array();
      for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
        normals->push_back(
            osg::Vec3(mesh.normals_[v * 3], mesh.normals_[v * 3 + 1], mesh.normals_[v * 3 + 2]));
      }
      made->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    }
    made->addPrimitiveSet(
        new osg::DrawElementsUInt(GL_TRIANGLES, mesh.indices_.begin(), mesh.indices_.end()));
    made->setUseVertexBufferObjects(true);
    made->setUseDisplayList(false);
    if (mesh.surface_ && !mesh.surface_->two_sided_) {
      made->getOrCreateStateSet()->setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK));
    }
    return made.get();
  }

  std::map<const OxSgMeshObject*, osg::ref_ptr<osg::Geometry>> made_;
};

} // namespace bench
