// Graphics objects of one widget.
#include "oxsgviewgl.h"

#include <atomic>

namespace {

// Graphics objects of every widget of the process; widgets on different threads change it.
std::atomic<std::size_t> live_objects{0};

} // namespace

GLuint OxSgViewGl::make(OxSgGlKind kind) {
  current();
  GLuint name = 0;
  switch (kind) {
  case OxSgGlKind::buffer:
    glGenBuffers(1, &name);
    break;
  case OxSgGlKind::vertex_array:
    glGenVertexArrays(1, &name);
    break;
  case OxSgGlKind::renderbuffer:
    glGenRenderbuffers(1, &name);
    break;
  case OxSgGlKind::framebuffer:
    glGenFramebuffers(1, &name);
    break;
  case OxSgGlKind::texture:
    glGenTextures(1, &name);
    break;
  case OxSgGlKind::program:
    name = glCreateProgram();
    break;
  }
  if (name != 0) {
    count(true);
  }
  return name;
}

void OxSgViewGl::adopt_program(GLuint program) {
  if (program != 0) {
    count(true);
  }
}

void OxSgViewGl::destroy(OxSgGlKind kind, GLuint& name) {
  if (name == 0) {
    return;
  }
  current();
  switch (kind) {
  case OxSgGlKind::buffer:
    glDeleteBuffers(1, &name);
    break;
  case OxSgGlKind::vertex_array:
    glDeleteVertexArrays(1, &name);
    break;
  case OxSgGlKind::renderbuffer:
    glDeleteRenderbuffers(1, &name);
    break;
  case OxSgGlKind::framebuffer:
    glDeleteFramebuffers(1, &name);
    break;
  case OxSgGlKind::texture:
    glDeleteTextures(1, &name);
    break;
  case OxSgGlKind::program:
    glDeleteProgram(name);
    break;
  }
  name = 0;
  count(false);
}

std::size_t OxSgViewGl::live() {
  return live_objects.load(std::memory_order_relaxed);
}

void OxSgViewGl::count(bool made) {
  if (made) {
    ++objects_;
    live_objects.fetch_add(1, std::memory_order_relaxed);
  } else {
    --objects_;
    live_objects.fetch_sub(1, std::memory_order_relaxed);
  }
}
