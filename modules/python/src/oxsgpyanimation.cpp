// Python package: the animations and cameras of an import scene, and the player that poses it.
#include "oxsgpyanimation.h"
#include "oxsgpybind.h"
#include "oxsgpynode.h"
#include "oxsgpytype.h"

#include "oxsganimationplayer_i.h"
#include "oxsgimportscene_i.h"

#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace oxsgpy {

namespace {

/// The state of an Animation object: one clip of a scene. Holds a reference to the scene, which
/// owns the clip, so the clip lives as long as the object.
struct AnimationRef {
  // The constructor counts the object in and the destructor counts it out; with copying deleted,
  // no AnimationRef can come into being uncounted.
  AnimationRef() { ++live_counts().wrappers; }
  AnimationRef(const AnimationRef&) = delete;
  AnimationRef& operator=(const AnimationRef&) = delete;
  ~AnimationRef() {
    Call::release(std::move(scene));
    --live_counts().wrappers;
  }

  py::object scene;
  const OxSgAnimationClip* clip = nullptr; // owned by the scene
};

/// The state of a Camera object: one camera of a scene, which it keeps alive.
struct CameraRef {
  CameraRef() { ++live_counts().wrappers; }
  CameraRef(const CameraRef&) = delete;
  CameraRef& operator=(const CameraRef&) = delete;
  ~CameraRef() {
    Call::release(std::move(scene));
    --live_counts().wrappers;
  }

  py::object scene;
  const OxSgCamera* camera = nullptr; // owned by the scene
};

/// The state of a Player object: the library's player on one clip of a scene, which it keeps
/// alive (the scene owns the clip and the nodes the player writes).
struct PlayerRef {
  // The count rises before the player exists, so a Player whose construction fails on a bad clip
  // or mode is still counted out by the destructor, with player then null.
  PlayerRef() { ++live_counts().wrappers; }
  PlayerRef(const PlayerRef&) = delete;
  PlayerRef& operator=(const PlayerRef&) = delete;
  ~PlayerRef() {
    // The player goes before the scene reference: it works on a clip and nodes that the scene
    // owns, and this reference may be the last one that keeps them alive.
    Call::dispose(std::move(player));
    Call::release(std::move(scene));
    --live_counts().wrappers;
  }

  py::object scene;
  std::unique_ptr<OxSgAnimationPlayer> player;
};

// Makes a new Python object at each call, so asking twice for the same clip gives two objects over
// one clip. The clip must be an element of this scene's own list, not a copy, since only its
// address is kept and the scene reference is what keeps that address valid.
py::object animation_object(const py::object& scene, const OxSgAnimationClip& clip) {
  auto ref = std::make_unique<AnimationRef>();
  ref->scene = scene;
  ref->clip = &clip;
  return py::cast(std::move(ref));
}

// Works as animation_object does: the camera must be the scene's own element, as its address is
// stored beside the reference to the scene.
py::object camera_object(const py::object& scene, const OxSgCamera& camera) {
  auto ref = std::make_unique<CameraRef>();
  ref->scene = scene;
  ref->camera = &camera;
  return py::cast(std::move(ref));
}

// The names are matched exactly, case included; any other text raises ValueError in Python. Both
// the constructor and the mode setter of Player go through here, and mode_name is the way back, so
// a new mode needs an entry in both functions.
OxSgAnimationPlayer::Mode mode_of(const std::string& name) {
  if (name == "loop") {
    return OxSgAnimationPlayer::Mode::loop;
  }
  if (name == "clamp") {
    return OxSgAnimationPlayer::Mode::clamp;
  }
  if (name == "ping_pong") {
    return OxSgAnimationPlayer::Mode::ping_pong;
  }
  throw py::value_error("mode " + name + ": expected 'loop', 'clamp' or 'ping_pong'");
}

const char* mode_name(OxSgAnimationPlayer::Mode mode) {
  switch (mode) {
  case OxSgAnimationPlayer::Mode::clamp:
    return "clamp";
  case OxSgAnimationPlayer::Mode::ping_pong:
    return "ping_pong";
  // The loop case shares the default branch, so the function returns a name for whatever value it
  // gets.
  case OxSgAnimationPlayer::Mode::loop:
  default:
    return "loop";
  }
}

/// The clip a Player is made for: an Animation of that scene, a clip's name, or its number.
const OxSgAnimationClip& clip_for(const OxSgImportScene& scene, const py::handle& scene_object,
                                  const py::handle& clip) {
  // The results below refer into this list or to an Animation's clip, so the caller has to hold
  // the scene for as long as it uses them.
  const auto& clips = scene.get_animations();
  if (py::isinstance<AnimationRef>(clip)) {
    const AnimationRef& ref = clip.cast<const AnimationRef&>();
    // The test is for the same Python object, not for equality. A clip of another scene would pose
    // that scene's nodes, while the Player keeps only its own scene alive.
    if (!ref.scene.is(scene_object)) {
      throw py::value_error("the animation belongs to another scene");
    }
    return *ref.clip;
  }
  if (py::isinstance<py::str>(clip)) {
    const std::string name = clip.cast<std::string>();
    // Names need not be unique: the first clip with the name wins, and a later one of the same
    // name can be reached by its number or its Animation object. An empty string finds the first
    // unnamed clip.
    for (const OxSgAnimationClip& c : clips) {
      if (c.name == name) {
        return c;
      }
    }
    throw py::key_error("the scene has no animation named " + name);
  }
  // Python's bool is a kind of int, so True is taken as number 1 and False as number 0.
  if (py::isinstance<py::int_>(clip)) {
    const long long index = clip.cast<long long>();
    // Negative numbers are refused and do not count from the end as in a Python list. The sign is
    // tested first, because the cast to unsigned would turn -1 into a huge number. With 3 clips, 0
    // to 2 pass; with none, even the default 0 raises IndexError.
    if (index < 0 || static_cast<unsigned long long>(index) >= clips.size()) {
      throw py::index_error("animation index beyond the scene's " + std::to_string(clips.size()) +
                            " animations");
    }
    return clips[static_cast<std::size_t>(index)];
  }
  throw ArgumentTypeError(clip, "an Animation, a name or an index");
}

/// Adds a method to a class that another part of the module made.
template <class F>
void add_method(py::object& cls, const char* name, F&& f, const char* doc) {
  // The sibling is whatever the class already has under this name, or None. With it pybind11 adds
  // the function as a further overload of an existing one; without it the assignment would replace
  // that one. is_method makes the function bind to the instance it is called on.
  cls.attr(name) = py::cpp_function(std::forward<F>(f), py::name(name), py::is_method(cls),
                                    py::sibling(py::getattr(cls, name, py::none())), doc);
}

} // namespace

// Registers the three classes first and then extends Scene. It has to run after Scene was added to
// the module, since it looks the class up there. Each binding opens with a Call object that lives
// until its lambda returns.
void bind_animation(py::module_& m) {
  py::class_<AnimationRef>(m, "Animation", py::is_final(), py::metaclass(package_metaclass()),
                           package_type(),
                           "One animation of a scene: a name, a duration in seconds and the "
                           "channels that move its nodes. Keeps its scene alive.")
      .def_property_readonly(
          "name",
          [](const AnimationRef& self) {
            Call call;
            return self.clip->name;
          },
          "The animation's name in its file; '' for an unnamed one.")
      .def_property_readonly(
          "duration",
          [](const AnimationRef& self) {
            Call call;
            return self.clip->duration;
          },
          "The length in seconds: at least the time of the last key.")
      .def_property_readonly(
          "node_names",
          [](const AnimationRef& self) {
            Call call;
            std::vector<std::string> names;
            // Channels without a node are listed too, and a node moved by two channels appears
            // twice.
            for (const OxSgNodeChannel& channel : self.clip->channels) {
              names.push_back(channel.node_name);
            }
            return names;
          },
          "The file's names of the nodes the animation moves, one per channel.")
      .def(
          "get_nodes",
          [](const AnimationRef& self) -> Typed<types::Nodes> {
            Call call;
            py::list out;
            for (const OxSgNodeChannel& channel : self.clip->channels) {
              // Channels without a node are left out, so this list can be shorter than node_names
              // and the two must not be paired by position: with three channels of which the
              // second has no node, the second entry here belongs to the third name.
              if (channel.node != nullptr) {
                out.append(node_object(channel.node));
              }
            }
            return out;
          },
          "The scene's nodes that the animation moves (channels whose node exists).");

  py::class_<CameraRef>(m, "Camera", py::is_final(), py::metaclass(package_metaclass()),
                        package_type(),
                        "One camera of a scene, placed by its node. Keeps its scene alive.")
      .def_property_readonly(
          "name",
          [](const CameraRef& self) {
            Call call;
            return self.camera->name;
          },
          "The camera's name in its file, which is also the name of the node that places it.")
      .def_property_readonly(
          "horizontal_fov",
          [](const CameraRef& self) {
            Call call;
            return self.camera->horizontal_fov;
          },
          "The whole horizontal angle of view, in radians.")
      .def_property_readonly(
          "near",
          [](const CameraRef& self) {
            Call call;
            return self.camera->near_plane;
          },
          "The distance of the near clipping plane.")
      .def_property_readonly(
          "far",
          [](const CameraRef& self) {
            Call call;
            return self.camera->far_plane;
          },
          "The distance of the far clipping plane.")
      .def_property_readonly(
          "aspect",
          [](const CameraRef& self) {
            Call call;
            return self.camera->aspect;
          },
          "Width over height; 0 where the file leaves it to the view.")
      .def(
          "pose",
          [](const CameraRef& self) -> Typed<types::CameraPose> {
            Call call;
            // The pose is asked for anew at each call, so it follows the node after a Player has
            // moved it; the tuple already returned does not change.
            const OxSgCameraPose pose = self.camera->pose();
            return py::make_tuple(pose.position, pose.direction, pose.up);
          },
          "Where the camera is and where it looks, (position, direction, up), in the coordinates "
          "of the scene's root: carried through its node's current transformation.");

  py::class_<PlayerRef>(m, "Player", py::is_final(), py::metaclass(package_metaclass()),
                        package_type(),
                        "Poses the nodes of a scene by one of its animations; keeps the scene "
                        "alive.")
      .def(py::init([](const Typed<types::Scene>& scene, const Typed<types::Clip>& clip,
                       const std::string& mode) {
             Call call;
             const OxSgImportScene& imported = import_scene_of(scene);
             auto ref = std::make_unique<PlayerRef>();
             // The scene is stored before the player is made, so the reference is in place by the
             // time the player gets a clip that the scene owns. If clip_for or mode_of throws, the
             // unique_ptr destroys the half-filled state and Python sees the error.
             ref->scene = scene;
             ref->player = std::make_unique<OxSgAnimationPlayer>(clip_for(imported, scene, clip),
                                                                 mode_of(mode));
             return ref;
           }),
           py::arg("scene"), py::arg("clip") = 0, py::arg("mode") = "loop",
           "A player of one of the scene's animations (an Animation of the scene, its name or "
           "its number); mode says how a time beyond the end maps into it: 'loop' repeats from "
           "the start, 'clamp' stays on the last frame, 'ping_pong' runs back and forth.")
      .def(
          "set_time",
          [](PlayerRef& self, double seconds) {
            Call call;
            // The count is kept in a local so that call.finish() can run after the nodes were
            // posed and before the answer goes back.
            const std::size_t changed = self.player->set_time(seconds);
            call.finish();
            return changed;
          },
          py::arg("seconds"),
          "Poses the nodes at the time; answers how many nodes' transformations changed.")
      .def_property_readonly(
          "time",
          [](const PlayerRef& self) {
            Call call;
            return self.player->get_time();
          },
          "The time last given to set_time (0 before the first call).")
      .def_property(
          "mode",
          [](const PlayerRef& self) {
            Call call;
            return std::string(mode_name(self.player->get_mode()));
          },
          [](PlayerRef& self, const std::string& mode) {
            Call call;
            // An unknown name throws in mode_of before set_mode is reached, so the player keeps
            // the mode it had. The nodes are not posed here; set_time does that.
            self.player->set_mode(mode_of(mode));
          },
          "How a time beyond the clip's end maps into it: 'loop', 'clamp' or 'ping_pong'.")
      .def_property_readonly(
          "animation",
          [](const PlayerRef& self) -> Typed<types::Animation> {
            Call call;
            // Passing on the player's own scene reference makes the new Animation acceptable to
            // clip_for for another Player of the same scene, and lets it outlive this Player.
            return animation_object(self.scene, self.player->get_clip());
          },
          "The animation the player plays.")
      .def(
          "clip_time",
          [](const PlayerRef& self, double seconds) {
            Call call;
            // Only answers the mapped time; posing the nodes is left to set_time.
            return self.player->clip_time(seconds);
          },
          py::arg("seconds"), "The clip's own time that `seconds` maps to, in [0, duration].");

  // Scene is bound elsewhere, so its class object is fetched from the module; a missing one raises
  // an error here, while the module is being set up.
  py::object scene = m.attr("Scene");
  add_method(
      scene, "get_animations",
      [](const Typed<types::Scene>& self) -> Typed<types::AnimationList> {
        Call call;
        py::list out;
        for (const OxSgAnimationClip& clip : import_scene_of(self).get_animations()) {
          // `self` is the very Python object the method was called on; clip_for later compares an
          // Animation's scene with it by identity.
          out.append(animation_object(self, clip));
        }
        return out;
      },
      "The file's animations, in the file's order.");
  add_method(
      scene, "get_cameras",
      [](const Typed<types::Scene>& self) -> Typed<types::CameraList> {
        Call call;
        py::list out;
        for (const OxSgCamera& camera : import_scene_of(self).get_cameras()) {
          // Each Camera holds its own reference to the scene, so one camera kept from the list is
          // enough to keep the whole scene alive.
          out.append(camera_object(self, camera));
        }
        return out;
      },
      "The file's cameras, in the file's order.");
}

} // namespace oxsgpy
