// Parse threads of the import module: started on demand, kept idle between loads, joined at exit.
#include "oxsgparsethreads.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace {

/// One kept thread and the hand-over of one piece of work at a time.
class ParseThread {
public:
  /// Starts the thread; false when the system refuses it.
  bool start(std::size_t stack_bytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
      return false;
    }
    int status = pthread_attr_setstacksize(&attributes, stack_bytes);
    if (status == 0) {
      status = pthread_create(&thread_, &attributes, &ParseThread::main, this);
    }
    pthread_attr_destroy(&attributes);
    return status == 0;
  }

  /// Runs the work on this thread and waits for it to end.
  void run(const std::function<void()>& work, bool trim) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    trim_ = trim;
    error_ = nullptr;
    wake_.notify_one();
    done_.wait(lock, [this] { return work_ == nullptr; });
    if (error_) {
      std::exception_ptr error = std::move(error_);
      error_ = nullptr;
      std::rethrow_exception(error);
    }
  }

  /// Asks the idle thread to end and joins it.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      wake_.notify_one();
    }
    pthread_join(thread_, nullptr);
  }

private:
  static void* main(void* self) {
    static_cast<ParseThread*>(self)->serve();
    return nullptr;
  }

  /// The part of this thread's stack that a deep parse fills and that is given back after it:
  /// from past the guard page at its low end to kKeptStackBytes below the serving frame.
  void find_releasable_stack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
      return;
    }
    void* low = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0 &&
                       pthread_attr_getguardsize(&attributes, &guard) == 0;
    pthread_attr_destroy(&attributes);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (!known || page_size <= 0) {
      return;
    }
    page_ = static_cast<std::size_t>(page_size);
    // Whole pages from the stack's low end on (the guard page lies below it); another guard's
    // size and a page are left alone as a margin.
    release_begin_ = static_cast<char*>(low) + guard + page_;
    char here = 0;
    char* const end = &here - kKeptStackBytes;
    release_end_ = end - reinterpret_cast<std::uintptr_t>(end) % page_;
  }

  /// Gives back the pages a deep parse filled below the kept part, so that an idle thread holds
  /// no more than a small parse needs. The stack grows down without gaps of this size, so the
  /// page right below the kept part tells whether anything below it was reached.
  /// Returns whether the parse went that deep.
  bool release_deep_stack() const {
    if (release_end_ <= release_begin_) {
      return false;
    }
    unsigned char resident = 0;
    if (::mincore(release_end_ - page_, page_, &resident) == 0 && (resident & 1) == 0) {
      return false;
    }
    ::madvise(release_begin_, std::size_t(release_end_ - release_begin_), MADV_DONTNEED);
    return true;
  }

  /// Stack kept above the released part: the serving frame's callees, and what small parses use.
  static constexpr std::size_t kKeptStackBytes = std::size_t(1) << 20;

  void serve() {
    find_releasable_stack();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return work_ != nullptr || stopping_; });
      if (work_ == nullptr) {
        return;
      }
      lock.unlock();
      std::exception_ptr error;
      try {
        (*work_)();
      } catch (...) {
        error = std::current_exception();
      }
      // The small blocks this thread keeps cached for its next allocations can sit at the top of
      // the heap a large parse grew, where they keep everything the parse freed below them from
      // going back to the system (a thread that ended would have handed them back). Trimming
      // costs more than a small parse, so it follows large and deep ones only.
      if (release_deep_stack() || trim_) {
        ::malloc_trim(0);
      }
      lock.lock();
      error_ = std::move(error);
      work_ = nullptr;
      done_.notify_one();
    }
  }

  pthread_t thread_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* work_ = nullptr;
  std::exception_ptr error_;
  bool stopping_ = false;
  bool trim_ = false;
  std::size_t page_ = 0;
  char* release_begin_ = nullptr;
  char* release_end_ = nullptr;
};

/// The idle threads of the process. Destroyed at exit (or when the module is unloaded), which
/// ends and joins them; a thread busy at that moment belongs to a call still running on another
/// thread of the caller, which returns it to nobody.
class ParseThreads {
public:
  ~ParseThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ == ::getpid()) {
      for (auto& idle : idle_) {
        idle->stop();
      }
    } else {
      release_inherited();
    }
    idle_.clear();
    gone().store(true);
  }

  /// An idle thread, or a new one; null when the system refuses a new thread.
  std::unique_ptr<ParseThread> take(std::size_t stack_bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (owner_ != ::getpid()) {
        release_inherited();
      }
      if (!idle_.empty() && stack_bytes_ == stack_bytes) {
        std::unique_ptr<ParseThread> kept = std::move(idle_.back());
        idle_.pop_back();
        return kept;
      }
    }
    auto fresh = std::make_unique<ParseThread>();
    if (!fresh->start(stack_bytes)) {
      return nullptr;
    }
    return fresh;
  }

  void give_back(std::unique_ptr<ParseThread> thread, std::size_t stack_bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) {
      stack_bytes_ = stack_bytes;
    }
    if (stack_bytes_ == stack_bytes) {
      idle_.push_back(std::move(thread));
      return;
    }
    thread->stop();
  }

  /// Set once the threads are gone; later calls run on a thread of their own, as before any was
  /// kept. Trivially destructible, so it stays readable after the set is destroyed.
  static std::atomic<bool>& gone() {
    static std::atomic<bool> flag{false};
    return flag;
  }

private:
  /// A child of fork() holds copies of the parent's records but none of its threads: the
  /// records are dropped without joining (their memory is the parent's copy, left alone).
  void release_inherited() {
    for (auto& idle : idle_) {
      (void)idle.release();
    }
    idle_.clear();
    owner_ = ::getpid();
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<ParseThread>> idle_;
  std::size_t stack_bytes_ = 0;
  pid_t owner_ = ::getpid();
};

ParseThreads& parse_threads() {
  static ParseThreads threads;
  return threads;
}

} // namespace

bool oxsg_run_on_parse_thread(std::size_t stack_bytes, const std::function<void()>& work,
                              bool large) {
  if (ParseThreads::gone().load()) {
    ParseThread once;
    if (!once.start(stack_bytes)) {
      return false;
    }
    try {
      once.run(work, large);
    } catch (...) {
      once.stop();
      throw;
    }
    once.stop();
    return true;
  }
  ParseThreads& threads = parse_threads();
  std::unique_ptr<ParseThread> thread = threads.take(stack_bytes);
  if (!thread) {
    return false;
  }
  try {
    thread->run(work, large);
  } catch (...) {
    threads.give_back(std::move(thread), stack_bytes);
    throw;
  }
  threads.give_back(std::move(thread), stack_bytes);
  return true;
}
