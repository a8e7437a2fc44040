// Graphics objects of one widget.
#include "oxsgviewgl.h"

#include "oxsgviewimage_i.h"

#include <atomic>
#include <string>

namespace {

// Graphics objects of every widget of the process; widgets on different threads change it.
std::atomic<std::size_t> live_objects{0};

// The graphics system's calls that make and delete the objects of a kind, in the order of
// OxSgGlKind; programs, made and deleted one at a time, come apart.
struct KindCalls {
  void (*make)(GLsizei, GLuint*);
  void (*destroy)(GLsizei, const GLuint*);
};
// A kind's enum value is its row here: buffer is 0 and texture is 4, the fifth row. Both calls of
// a row take a count and an array of names, so one object is passed as 1 and the address of its
// name.
const KindCalls kCalls[] = {{glGenBuffers, glDeleteBuffers},
                            {glGenVertexArrays, glDeleteVertexArrays},
                            {glGenRenderbuffers, glDeleteRenderbuffers},
                            {glGenFramebuffers, glDeleteFramebuffers},
                            {glGenTextures, glDeleteTextures}};
// Stops the build when a kind is added without its row; two rows in the wrong order would still
// pass.
static_assert(sizeof kCalls / sizeof kCalls[0] == std::size_t(OxSgGlKind::program),
              "one row for each kind before program, the last");

// Needs a current context, which make_program sees to. The caller owns the returned shader and
// deletes it; shaders are not counted.
GLuint compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = "";
    // The log goes with the shader, so it is copied out before the delete, cut to 1023 characters
    // and a terminator.
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw OxSgViewError(std::string("view: shader does not compile: ") + log);
  }
  return shader;
}

} // namespace

GLuint OxSgViewGl::make(OxSgGlKind kind) {
  current();
  GLuint name = 0;
  if (kind == OxSgGlKind::program) {
    name = glCreateProgram();
  } else {
    kCalls[static_cast<std::size_t>(kind)].make(1, &name);
  }
  // A name of 0 means nothing was made. It stays uncounted, and destroy skips it too, so the
  // counts stay balanced.
  if (name != 0) {
    count(true);
  }
  return name;
}

void OxSgViewGl::make_vertex_array(GLuint& vao, GLuint& vbo, const float* vertices,
                                   std::size_t bytes, GLint components) {
  vao = make(OxSgGlKind::vertex_array);
  vbo = make(OxSgGlKind::buffer);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), vertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // The vertex array records the buffer bound at this call, so both binds must come first. The
  // vertices are tightly packed: 3 components give a stride of 12 bytes.
  glVertexAttribPointer(0, components, GL_FLOAT, GL_FALSE, GLsizei(components * sizeof(float)),
                        nullptr);
  glBindVertexArray(0);
}

// Makes no context current itself, being static; the caller needs one current and a program
// already linked.
void OxSgViewGl::find_uniforms(GLuint program,
                               std::initializer_list<std::pair<GLint*, const char*>> uniforms) {
  for (const auto& uniform : uniforms) {
    *uniform.first = glGetUniformLocation(program, uniform.second);
  }
}

GLuint OxSgViewGl::make_program(const char* vertex_source, const char* fragment_source) {
  current();
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
  GLuint fs = 0;
  try {
    fs = compile(GL_FRAGMENT_SHADER, fragment_source);
  } catch (...) {
    glDeleteShader(vs);
    throw;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // A shader attached to a program is only marked for deletion here and goes when the program
  // does, so no shader name has to be kept.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteProgram(program);
    throw OxSgViewError("view: shaders do not link");
  }
  // Counted only once linked, so the throws above leave both counts as they were.
  count(true);
  return program;
}

void OxSgViewGl::destroy(OxSgGlKind kind, GLuint& name) {
  // Tested before current(), so destroying an empty name costs no EGL call and a second destroy
  // does nothing.
  if (name == 0) {
    return;
  }
  current();
  if (kind == OxSgGlKind::program) {
    glDeleteProgram(name);
  } else {
    kCalls[static_cast<std::size_t>(kind)].destroy(1, &name);
  }
  name = 0;
  count(false);
}

std::size_t OxSgViewGl::live() {
  // Relaxed order is enough because the number guards no other data.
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
