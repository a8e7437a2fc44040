// Graphics objects of one widget: made and deleted in its context, counted for the widget and
// for the process.
#pragma once

#include "oxsgviewcontext.h"
#include "oxsgviewinner.h"

#include <GLES3/gl3.h>

#include <cstddef>
#include <initializer_list>
#include <utility>

/// The kinds of graphics objects a widget makes; program stays last (the source keeps the calls
/// of the others in this order).
enum class OxSgGlKind { buffer, vertex_array, renderbuffer, framebuffer, texture, program };

/// Makes and deletes the graphics objects of one widget in that widget's context and counts
/// them, for the widget and for the process. Points to, but does not own, the context. The
/// context is made current at most once per widget operation, and only by an operation that
/// calls the graphics system: asking EGL for the current context costs a system call, which a
/// pick that needs no upload should not pay.
class VORNOXSGVIEW_INNER OxSgViewGl {
public:
  explicit OxSgViewGl(const OxSgViewContext& context)
      : context_(context) {}
  OxSgViewGl(const OxSgViewGl&) = delete;
  OxSgViewGl& operator=(const OxSgViewGl&) = delete;

  /// Starts a widget operation: the next call to current() asks EGL again.
  void begin_operation() { current_ = false; }
  /// Makes the context current on the calling thread, once per operation; throws OxSgViewError
  /// when it cannot.
  void current() {
    if (!current_) {
      context_.make_current();
      current_ = true;
    }
  }

  /// A new object of the kind, counted (programs come from make_program).
  GLuint make(OxSgGlKind kind);
  /// A program linked from the two shaders' sources, counted. Throws OxSgViewError, with the
  /// compiler's log, when a shader does not compile or the two do not link; then nothing stays.
  GLuint make_program(const char* vertex_source, const char* fragment_source);
  /// A new vertex array over a new buffer of static vertices, `components` floats each, read
  /// as attribute 0; both counted. Leaves no vertex array bound.
  void make_vertex_array(GLuint& vao, GLuint& vbo, const float* vertices, std::size_t bytes,
                         GLint components);
  /// The locations of a program's uniforms, each written to its slot (-1 for a name the program
  /// lacks).
  static void find_uniforms(GLuint program,
                            std::initializer_list<std::pair<GLint*, const char*>> uniforms);
  /// Deletes the object if the name is not 0, uncounts it and sets the name to 0.
  void destroy(OxSgGlKind kind, GLuint& name);

  /// Objects of this widget that exist now.
  std::size_t objects() const { return objects_; }
  /// Objects of every widget of the process that exist now.
  static std::size_t live();

private:
  void count(bool made);

  const OxSgViewContext& context_;
  bool current_ = false; // the context was made current during this operation
  std::size_t objects_ = 0;
};
