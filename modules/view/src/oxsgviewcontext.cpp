// EGL context of a widget: its own, a window's, or the caller's.
#include "oxsgviewcontext.h"

#include "oxsgviewimage_i.h"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// The process that opened the display. A child of fork() inherits the display and the driver's
// state but none of the driver's threads, and its first frame would wait for them for ever.
// Atomic: any thread's first widget may check it while another thread opens the display.
std::atomic<pid_t> display_owner{0};

void refuse_in_forked_child() {
  const pid_t owner = display_owner.load(std::memory_order_relaxed);
  if (owner != 0 && owner != ::getpid()) {
    throw OxSgViewError(
        "view: this process is a fork() child of one that had opened the graphics system, whose "
        "driver threads do not exist here, so it cannot draw: make widgets in a process that "
        "was started afresh (multiprocessing's 'spawn' or 'forkserver' start method), or fork "
        "before the first widget");
  }
}

/// Lets go of the context that the thread made current, as the thread ends: a context stays
/// current on a thread that ended without letting go, and no other thread could use it.
struct ThreadRelease {
  EGLDisplay display = EGL_NO_DISPLAY;
  ~ThreadRelease() {
    if (display != EGL_NO_DISPLAY && display_owner == ::getpid() &&
        eglGetCurrentContext() != EGL_NO_CONTEXT) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
  }
};
thread_local ThreadRelease thread_release;

std::string egl_error_text(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned int>(eglGetError()));
  return std::string("view: ") + what + " (EGL error " + code + ")";
}

EGLDisplay open_display() {
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (extensions == nullptr ||
      std::string(extensions).find("EGL_MESA_platform_surfaceless") == std::string::npos) {
    throw OxSgViewError("view: no EGL display: the surfaceless platform is not available");
  }
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) {
    throw OxSgViewError("view: no EGL display: eglGetPlatformDisplayEXT is missing");
  }
  EGLDisplay display =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    throw OxSgViewError(egl_error_text("no EGL display"));
  }
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
    const std::string message = egl_error_text("no EGL display: initialisation failed");
    eglReleaseThread();
    throw OxSgViewError(message);
  }
  return display;
}

// The display every context shares, opened by the first widget of the process, whichever thread
// makes it; a failed opening is tried again by the next widget. It stays open for the rest of
// the process: terminating it when the last widget goes would load the driver again for the
// next one, and Mesa does not give back everything on termination, while an open display stays
// reachable.
EGLDisplay acquire_display() {
  refuse_in_forked_child();
  static const EGLDisplay display = [] {
    const EGLDisplay opened = open_display();
    display_owner.store(::getpid(), std::memory_order_relaxed);
    return opened;
  }();
  return display;
}

std::string make_current_error() {
  if (eglGetError() == EGL_BAD_ACCESS) {
    return "view: the widget's OpenGL ES context is current on another thread, which used the "
           "widget last and has not let go of it (release_context): a widget is used from one "
           "thread at a time";
  }
  return egl_error_text("the OpenGL ES context cannot be made current");
}

} // namespace

OxSgViewContext::OxSgViewContext(int gles_minor_version)
    : display_(acquire_display())
    , surface_(EGL_NO_SURFACE)
    , context_(EGL_NO_CONTEXT)
    , owned_(true)
    , borrowed_(false)
    , desktop_(false)
    , api_(EGL_OPENGL_ES_API) {
  const EGLDisplay display = display_;
  try {
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
      throw OxSgViewError(egl_error_text("no OpenGL ES context: the API is not available"));
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION,
                                 gles_minor_version, EGL_NONE};
    // Configless and surfaceless: the widget renders into framebuffer objects only.
    context_ = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT) {
      throw OxSgViewError(egl_error_text(
          ("no OpenGL ES 3." + std::to_string(gles_minor_version) + " context").c_str()));
    }
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
      throw OxSgViewError(make_current_error());
    }
    thread_release.display = display;
  } catch (...) {
    if (context_ != EGL_NO_CONTEXT) {
      eglDestroyContext(display, context_);
    }
    throw;
  }
}

OxSgViewContext::OxSgViewContext(EGLDisplay display, EGLSurface surface, EGLContext context)
    : display_(display)
    , surface_(surface)
    , context_(context)
    , owned_(false)
    , borrowed_(false)
    , desktop_(false)
    , api_(EGL_OPENGL_ES_API) {}

OxSgViewContext::OxSgViewContext(Caller)
    : display_(eglGetCurrentDisplay())
    , surface_(EGL_NO_SURFACE)
    , context_(eglGetCurrentContext())
    , owned_(false)
    , borrowed_(true)
    , desktop_(false)
    , api_(eglQueryAPI()) {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version == nullptr) {
    throw OxSgViewError("view: no current graphics context: an embedded widget draws into the "
                        "caller's, which must be current when the widget is made");
  }
  // "OpenGL ES 3.2 Mesa ..." or, from a desktop context, "4.6 (Compatibility Profile) ...".
  const std::string text(version);
  const std::string es_prefix = "OpenGL ES ";
  const bool es = text.compare(0, es_prefix.size(), es_prefix) == 0;
  int major = 0;
  int minor = 0;
  std::sscanf(text.c_str() + (es ? es_prefix.size() : 0), "%d.%d", &major, &minor);
  const bool enough = es ? major >= 3 : (major > 4 || (major == 4 && minor >= 3));
  desktop_ = !es;
  if (!enough) {
    throw OxSgViewError("view: the current context offers " + text +
                        "; an embedded widget needs OpenGL ES 3.0 or OpenGL 4.3");
  }
}

OxSgViewContext::~OxSgViewContext() {
  if (borrowed_) {
    return; // the caller's to keep current and to destroy
  }
  if (owned_ && display_owner != ::getpid()) {
    return; // inherited through fork(): the driver cannot be used here, the parent's stays
  }
  if (eglGetCurrentContext() == context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (owned_) {
    eglDestroyContext(display_, context_);
  }
}

void OxSgViewContext::make_current() const {
  if (borrowed_) {
    // Another window system's context cannot be told apart from another of the same kind: only
    // that one is current is checked there.
    const bool current =
        context_ != EGL_NO_CONTEXT ? egl_current() == context_ : glGetString(GL_VERSION) != nullptr;
    if (!current) {
      throw OxSgViewError("view: the embedded widget's context is not current on this thread");
    }
    return;
  }
  if (owned_) {
    refuse_in_forked_child();
  }
  if (eglGetCurrentContext() != context_ || eglGetCurrentSurface(EGL_DRAW) != surface_) {
    if (eglMakeCurrent(display_, surface_, surface_, context_) != EGL_TRUE) {
      throw OxSgViewError(make_current_error());
    }
    if (owned_) {
      thread_release.display = display_;
    }
  }
}

void OxSgViewContext::release() const {
  if (!borrowed_ && eglGetCurrentContext() == context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

// EGL answers the current context of the rendering API bound on the thread, which another
// widget's context may have changed since the borrowed one was taken.
EGLContext OxSgViewContext::egl_current() const {
  const EGLenum bound = eglQueryAPI();
  if (bound == api_) {
    return eglGetCurrentContext();
  }
  eglBindAPI(api_);
  const EGLContext current = eglGetCurrentContext();
  eglBindAPI(bound);
  return current;
}
