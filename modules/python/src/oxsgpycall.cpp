// Python package: the library lock, the assertion hook and the deferred releases.
#include "oxsgpycall.h"

#include "oxbase.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

namespace oxsgpy {

namespace {

/// Serialises every call into the library and its modules, from all Python threads.
std::recursive_mutex& library_lock() {
  static std::recursive_mutex lock;
  return lock;
}

/// What the hook saw on one thread since the innermost running call began. Plain storage: the
/// hook runs inside library code, where nothing may allocate or throw.
struct ThreadReports {
  char file[160] = "";
  int line = 0;
  unsigned int count = 0;
  unsigned int depth = 0; // calls of this thread now running
};

thread_local ThreadReports reports;

kvt_assertion_handler_type previous_hook = nullptr;
bool hook_installed = false;

void module_hook(const char* file, int line) {
  ThreadReports& r = reports;
  if (r.count++ == 0) {
    std::strncpy(r.file, file != nullptr ? file : "", sizeof r.file - 1);
    r.file[sizeof r.file - 1] = '\0';
    r.line = line;
  }
  if (previous_hook != nullptr) {
    previous_hook(file, line);
  }
}

// References let go during calls, dropped once no call of the dropping thread runs. Guarded by
// the GIL.
std::vector<PyObject*>& released() {
  static std::vector<PyObject*>* queue = new std::vector<PyObject*>(); // never destroyed: it
  return *queue; // may still be used while the interpreter tears the module down
}
bool draining = false;

void drain_released() {
  if (draining) {
    return;
  }
  draining = true;
  std::vector<PyObject*>& queue = released();
  while (!queue.empty()) {
    PyObject* object = queue.back();
    queue.pop_back();
    Py_DECREF(object); // may deallocate further objects, whose references join the queue
  }
  draining = false;
}

// Objects whose destruction waits for the library lock.
std::mutex& disposal_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<void*>& pending_objects() {
  static std::vector<void*>* objects = new std::vector<void*>();
  return *objects;
}
std::vector<void (*)(void*)>& pending_deleters() {
  static std::vector<void (*)(void*)>* deleters = new std::vector<void (*)(void*)>();
  return *deleters;
}

// Whether anything waits in the lists above; read without their mutex on every call.
std::atomic<bool> disposals_pending(false);

/// Destroys what waited for the lock; the caller holds it.
void drain_disposals() {
  if (!disposals_pending.load(std::memory_order_acquire)) {
    return;
  }
  std::vector<void*> objects;
  std::vector<void (*)(void*)> deleters;
  {
    const std::lock_guard<std::mutex> guard(disposal_lock());
    objects.swap(pending_objects());
    deleters.swap(pending_deleters());
    disposals_pending.store(false, std::memory_order_release);
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {
    deleters[i](objects[i]);
  }
}

} // namespace

Call::Call() {
  std::recursive_mutex& lock = library_lock();
  if (!lock.try_lock()) {
    const py::gil_scoped_release released_gil;
    lock.lock();
  }
  locked_ = true;
  ThreadReports& r = reports;
  if (r.depth++ > 0) {
    saved_.file = r.file;
    saved_.line = r.line;
    saved_.count = r.count;
  }
  r.count = 0;
}

Call::~Call() {
  ThreadReports& r = reports;
  std::strncpy(r.file, saved_.file.c_str(), sizeof r.file - 1);
  r.line = saved_.line;
  r.count = saved_.count;
  if (locked_) {
    drain_disposals();
    library_lock().unlock();
  }
  if (--r.depth == 0) {
    drain_released();
  }
}

Call::Guard::Guard() {
  library_lock().lock();
  ++reports.depth;
  reports.count = 0;
}

Call::Guard::~Guard() {
  --reports.depth;
  reports.count = 0;
  drain_disposals();
  library_lock().unlock();
}

Report Call::Guard::report() const {
  Report out;
  out.file = reports.file;
  out.line = reports.line;
  out.count = reports.count;
  return out;
}

void Call::before_fork() {
  std::recursive_mutex& lock = library_lock();
  if (!lock.try_lock()) {
    const py::gil_scoped_release released_gil;
    lock.lock();
  }
}

void Call::after_fork_in_parent() {
  library_lock().unlock();
}

void Call::after_fork_in_child() {
  // The locks' owners may be threads of the parent; their memory is reused as fresh locks.
  new (&library_lock()) std::recursive_mutex();
  new (&disposal_lock()) std::mutex();
}

void Call::finish() {
  ThreadReports& r = reports;
  if (r.count == 0) {
    return;
  }
  PreconditionFailure failure;
  failure.report.file = r.file;
  failure.report.line = r.line;
  failure.report.count = r.count;
  r.count = 0;
  throw failure;
}

void Call::release(py::object object) noexcept {
  if (!object) {
    return;
  }
  try {
    released().push_back(object.ptr());
  } catch (const std::bad_alloc&) {
    return; // the queue cannot grow: the reference goes now, with `object`
  }
  object.release();
  if (reports.depth == 0) {
    drain_released();
  }
}

void Call::deallocate(PyObject* self) noexcept {
  ThreadReports& r = reports;
  ++r.depth;
  try {
    py::detail::pybind11_object_dealloc(self);
  } catch (...) {
    // pybind11 fails only for an object it never registered: nothing sane is left to do.
    std::terminate();
  }
  if (--r.depth == 0) {
    drain_released();
  }
}

void Call::dispose_erased(Disposal object) noexcept {
  std::recursive_mutex& lock = library_lock();
  if (lock.try_lock()) {
    object.reset();
    lock.unlock();
    return;
  }
  const std::lock_guard<std::mutex> guard(disposal_lock());
  try {
    pending_objects().reserve(pending_objects().size() + 1);
    pending_deleters().reserve(pending_deleters().size() + 1);
  } catch (const std::bad_alloc&) {
    // Destroying it without the lock could race with the thread that holds it: it is left.
    static_cast<void>(object.release());
    return;
  }
  pending_deleters().push_back(object.get_deleter());
  pending_objects().push_back(object.release());
  disposals_pending.store(true, std::memory_order_release);
}

void install_hook() {
  if (hook_installed) {
    return;
  }
  const std::lock_guard<std::recursive_mutex> guard(library_lock());
  previous_hook = kvt_assertion_handler == module_hook ? nullptr : kvt_assertion_handler;
  kvt_assertion_handler = module_hook;
  hook_installed = true;
}

void restore_hook() {
  const std::lock_guard<std::recursive_mutex> guard(library_lock());
  drain_disposals();
  if (hook_installed && kvt_assertion_handler == module_hook) {
    kvt_assertion_handler = previous_hook;
  }
  hook_installed = false;
}

} // namespace oxsgpy
