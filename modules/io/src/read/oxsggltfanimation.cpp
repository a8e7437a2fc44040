// The samplers of a glTF file's animations, read from the file itself: assimp keeps their key
// values but neither their interpolation nor a cubic spline's tangents.
#include "oxsgimportanimation.h"

#include "oxsgimportparts.h"

#include "oxsgtinygltf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace oxsg_import {

namespace {

/// Images are none of this reader's business: every image is taken as read, undecoded.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
  return true;
}

/// One component of an accessor's element as a double: floats as they are, normalised
/// integers scaled to [0, 1] or [-1, 1] as glTF defines them.
double component(const unsigned char* at, int type, bool normalized) {
  switch (type) {
  case TINYGLTF_COMPONENT_TYPE_FLOAT: {
    float f;
    std::memcpy(&f, at, sizeof f);
    return f;
  }
  case TINYGLTF_COMPONENT_TYPE_BYTE: {
    const double v = static_cast<signed char>(*at);
    return normalized ? std::max(v / 127.0, -1.0) : v;
  }
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    return normalized ? *at / 255.0 : *at;
  case TINYGLTF_COMPONENT_TYPE_SHORT: {
    std::int16_t v;
    std::memcpy(&v, at, sizeof v);
    return normalized ? std::max(v / 32767.0, -1.0) : v;
  }
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
    std::uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return normalized ? v / 65535.0 : v;
  }
  default:
    return std::nan("");
  }
}

/// Every element of a float-like accessor, `width` components each, read through its buffer
/// view with its stride; false for an accessor that does not fit its buffer or has another
/// width. Sparse accessors are not read (false).
bool read_accessor(const tinygltf::Model& model, int index, unsigned int width,
                   std::vector<double>& out) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    return false;
  }
  const tinygltf::Accessor& accessor = model.accessors[index];
  const int components =
      tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
  const int size =
      tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
  if (accessor.sparse.isSparse || components != static_cast<int>(width) || size <= 0 ||
      accessor.bufferView < 0 ||
      static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) {
    return false;
  }
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    return false;
  }
  const std::vector<unsigned char>& data = model.buffers[view.buffer].data;
  const std::size_t element = std::size_t(components) * std::size_t(size);
  const std::size_t stride = view.byteStride > 0 ? view.byteStride : element;
  const std::size_t start = view.byteOffset + accessor.byteOffset;
  if (accessor.count == 0) {
    out.clear();
    return true;
  }
  const std::size_t end = start + (accessor.count - 1) * stride + element;
  if (end > data.size() || end > view.byteOffset + view.byteLength || end < start) {
    return false;
  }
  out.resize(accessor.count * width);
  for (std::size_t i = 0; i < accessor.count; ++i) {
    for (unsigned int c = 0; c < width; ++c) {
      const double v = component(data.data() + start + i * stride + c * std::size_t(size),
                                 accessor.componentType, accessor.normalized);
      if (!std::isfinite(v)) {
        return false;
      }
      out[i * width + c] = v;
    }
  }
  return true;
}

/// The track of one sampler: its times, values and, for a cubic spline, the tangents that come
/// before and after each value in the output.
bool read_track(const tinygltf::Model& model, const tinygltf::AnimationSampler& sampler,
                unsigned int width, OxSgKeyTrack& out) {
  OxSgKeyTrack track;
  track.width = width;
  std::vector<double> output;
  if (!read_accessor(model, sampler.input, 1, track.times) ||
      !read_accessor(model, sampler.output, width, output) ||
      !std::is_sorted(track.times.begin(), track.times.end())) {
    return false;
  }
  const std::size_t n = track.times.size();
  if (sampler.interpolation == "CUBICSPLINE") {
    if (output.size() != 3 * n * width) {
      return false;
    }
    track.interpolation = OxSgInterpolation::cubic_spline;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t w = width;
      const double* at = output.data() + 3 * k * w;
      track.in_tangents.insert(track.in_tangents.end(), at, at + w);
      track.values.insert(track.values.end(), at + w, at + 2 * w);
      track.out_tangents.insert(track.out_tangents.end(), at + 2 * w, at + 3 * w);
    }
  } else {
    if (output.size() != n * width) {
      return false;
    }
    track.interpolation =
        sampler.interpolation == "STEP" ? OxSgInterpolation::step : OxSgInterpolation::linear;
    track.values = std::move(output);
  }
  out = std::move(track);
  return true;
}

/// The name assimp's glTF reader gives the node: its own, or the reader's id for it.
std::string node_name(const tinygltf::Model& model, int index) {
  const std::string& name = model.nodes[static_cast<std::size_t>(index)].name;
  return name.empty() ? "nodes[" + std::to_string(index) + "]" : name;
}

} // namespace

bool apply_gltf_details(const std::string& path, std::vector<OxSgAnimationClip>& clips,
                        std::vector<OxSgCamera>& cameras, std::vector<std::string>& warnings) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".gltf" && extension != ".glb") {
    return false;
  }
  tinygltf::TinyGLTF reader;
  reader.SetImageLoader(skip_image, nullptr);
  tinygltf::Model model;
  std::string error;
  std::string warning;
  const bool read = extension == ".glb" ? reader.LoadBinaryFromFile(&model, &error, &warning, path)
                                        : reader.LoadASCIIFromFile(&model, &error, &warning, path);
  if (!read) {
    warnings.push_back("the file's animations and cameras could not be read again (" + error +
                       "); the clips interpolate linearly");
    return false;
  }
  // assimp's reader copies a camera node's translation into the camera as well, which would
  // place the camera twice; glTF cameras sit at their node's origin. Its field of view is the
  // vertical one times the aspect, which is not the horizontal angle.
  for (std::size_t i = 0; i < cameras.size() && i < model.cameras.size(); ++i) {
    OxSgCamera& camera = cameras[i];
    camera.position = Ox3dPoint();
    camera.direction = Ox3dPoint(0, 0, -1);
    camera.up = Ox3dPoint(0, 1, 0);
    const tinygltf::PerspectiveCamera& lens = model.cameras[i].perspective;
    if (model.cameras[i].type == "perspective" && lens.yfov > 0 && lens.yfov < 3.14159) {
      camera.aspect = lens.aspectRatio > 0 ? lens.aspectRatio : 0.0;
      // Without an aspect the vertical angle stays whatever the view's shape, and the
      // horizontal one is given for a square picture.
      camera.fixed_vertical_fov = camera.aspect > 0 ? 0.0 : lens.yfov;
      const double aspect = camera.aspect > 0 ? camera.aspect : 1.0;
      camera.horizontal_fov = 2.0 * std::atan(std::tan(lens.yfov / 2.0) * aspect);
    }
  }
  // assimp keeps the file's animations in the file's order.
  const std::size_t count = std::min(clips.size(), model.animations.size());
  for (std::size_t a = 0; a < count; ++a) {
    const tinygltf::Animation& animation = model.animations[a];
    OxSgAnimationClip& clip = clips[a];
    for (const tinygltf::AnimationChannel& in : animation.channels) {
      if (in.target_node < 0 || static_cast<std::size_t>(in.target_node) >= model.nodes.size() ||
          in.sampler < 0 || static_cast<std::size_t>(in.sampler) >= animation.samplers.size()) {
        continue;
      }
      const std::string name = node_name(model, in.target_node);
      const auto channel = std::find_if(clip.channels.begin(), clip.channels.end(),
                                        [&name](const auto& c) { return c.node_name == name; });
      if (channel == clip.channels.end()) {
        continue;
      }
      OxSgKeyTrack* track = in.target_path == "translation" ? &channel->translation
                            : in.target_path == "rotation"  ? &channel->rotation
                            : in.target_path == "scale"     ? &channel->scale
                                                            : nullptr;
      if (track == nullptr) {
        continue;
      }
      if (!read_track(model, animation.samplers[in.sampler], track->width, *track)) {
        warnings.push_back("animation " + std::to_string(a) + ": the " + in.target_path +
                           " sampler of node " + in_quotes(name) +
                           " could not be read; it interpolates linearly");
        continue;
      }
      clip.duration = std::max(clip.duration, track->empty() ? 0.0 : track->times.back());
    }
    // glTF holds each channel's end keys beyond them.
    for (OxSgNodeChannel& channel : clip.channels) {
      channel.before = OxSgOutsideKeys::hold;
      channel.after = OxSgOutsideKeys::hold;
    }
  }
  return true;
}

} // namespace oxsg_import
