// Python package: how every call into the library is made (one lock, the assertion hook turned
// into exceptions, references dropped without deep recursion, objects destroyed under the lock).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <utility>

namespace oxsgpy {

namespace py = pybind11;

/// A report of the assertion hook seen during one call: the first check's file and line, and how
/// many reports the call made in all.
struct Report {
  std::string file;
  int line = 0;
  unsigned int count = 0;
};

/// Thrown by Call::finish when the call made the library report: the module turns it into
/// vornoxsg.PreconditionError, whose message begins with `call` where the binding said what the
/// call was ("Graph.get_material(99) on a table of 4 material slots").
struct PreconditionFailure {
  Report report;
  std::string call;
};

/// The scope of one call from Python into the library. While it lives, the calling thread holds
/// the library lock (one process-wide recursive mutex: the library's objects and its revision
/// counter are used by one thread at a time, and a call that releases the GIL must not meet a
/// change made by another Python thread) and the assertion hook's reports are collected for this
/// thread. The lock is taken without ever waiting for it while holding the GIL, so that a thread
/// that holds the lock and waits for the GIL cannot deadlock with one that holds the GIL.
///
/// finish() raises PreconditionFailure when a report arrived. Destruction releases the lock,
/// destroys the objects whose destruction was put off (Call::dispose), then drops the Python
/// references the call let go (Call::release), in that order, so that no Python code runs
/// while the lock is held or while the call's own bookkeeping is half done.
class Call {
public:
  /// Enters with the GIL held.
  Call();
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  /// Throws PreconditionFailure when the library reported during this call. Reports of calls
  /// nested in this one (made by Python code it called) belong to those.
  void finish();
  /// finish(), the failure saying what the call was: describe() answers it, and is asked only
  /// when a report arrived, so that a call that passes its checks formats nothing.
  template <class F>
  void finish(F describe) {
    try {
      finish();
    } catch (PreconditionFailure& failure) {
      failure.call = describe();
      throw;
    }
  }

  /// Drops a Python reference once no call of this thread is running any more; reference chains
  /// of any length (a deep tree of nodes) are let go one after the other, not recursively.
  /// Needs the GIL.
  static void release(py::object object) noexcept;
  /// The library lock for work that a call hands to a thread of the library's own while it
  /// waits without the lock (the io module builds a loaded tree on its parser's thread).
  /// Made on a thread that holds no GIL, which may wait for the lock. Reports that arrive while
  /// it lives are kept in report() for the waiting call to raise.
  class Guard {
  public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    /// The reports so far.
    Report report() const;
  };

  /// Fork: before() waits (without the GIL) until no call runs and holds the lock over the
  /// fork; after_in_parent() lets it go; after_in_child() gives the child a fresh lock and
  /// fresh queues, whatever the parent's other threads held, since they do not exist there.
  static void before_fork();
  static void after_fork_in_parent();
  static void after_fork_in_child();

  /// Deallocates an object of one of the package's classes, with the references its state lets
  /// go dropped only afterwards: no Python code runs while the object is half destroyed (code
  /// that could reach it through a weak reference). For every class's tp_dealloc.
  static void deallocate(PyObject* self) noexcept;

  /// Destroys the object under the library lock: now when the lock is free or held by this
  /// thread, otherwise by the thread that holds it when it lets it go. For deallocation, which
  /// must neither wait nor run Python code; the object's destruction must not need the GIL.
  template <class T>
  static void dispose(std::unique_ptr<T> object) noexcept {
    if (object) {
      dispose_erased(Disposal(object.release(), [](void* p) { delete static_cast<T*>(p); }));
    }
  }

private:
  typedef std::unique_ptr<void, void (*)(void*)> Disposal;
  static void dispose_erased(Disposal object) noexcept;

  Report saved_;        // the enclosing call's reports, given back when this one ends
  bool locked_ = false; // this call took the lock
};

/// Runs `work` with the GIL released, the caller's Call holding the library lock. `work` must
/// touch nothing of Python.
template <class F>
auto without_gil(F&& work) -> decltype(work()) {
  py::gil_scoped_release released;
  return work();
}

/// Installs the module's assertion hook in front of whatever hook the process had; see the
/// module's documentation for what happens to that hook.
void install_hook();
/// Puts back the hook that install_hook found, if the module's hook is still the installed one.
void restore_hook();

} // namespace oxsgpy
