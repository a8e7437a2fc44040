// Parse threads of the io module: started on demand, kept idle between small loads, joined
// at exit.
#include "oxsgparsethreads.h"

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

/// One thread and the hand-over of one piece of work at a time.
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

  /// Runs the work on this thread and waits for it to end. Answers whether the work reached deep
  /// into the stack.
  bool run(const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    error_ = nullptr;
    wake_.notify_one();
    done_.wait(lock, [this] { return work_ == nullptr; });
    if (error_) {
      std::exception_ptr error = std::move(error_);
      error_ = nullptr;
      std::rethrow_exception(error);
    }
    return deep_;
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

  /// Finds the page kDeepStackBytes below the serving frame: the stack grows down without gaps
  /// of this size, so once that page is resident the work went at least that deep.
  void find_deep_page() {
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0) {
      return;
    }
    page_ = static_cast<std::size_t>(page_size);
    char here = 0;
    const auto frame = reinterpret_cast<std::uintptr_t>(&here);
    if (frame > kDeepStackBytes + page_) {
      deep_page_ = (frame - kDeepStackBytes) / page_ * page_;
    }
  }

  bool reached_deep_page() const {
    unsigned char resident = 0;
    // An address of this thread's own stack, only asked about, never read through.
    void* const page = reinterpret_cast<void*>(deep_page_); // NOLINT(performance-no-int-to-ptr)
    return deep_page_ != 0 && ::mincore(page, page_, &resident) == 0 && (resident & 1) != 0;
  }

  void serve() {
    find_deep_page();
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
      const bool deep = reached_deep_page();
      lock.lock();
      error_ = std::move(error);
      deep_ = deep;
      work_ = nullptr;
      done_.notify_one();
    }
  }

  /// Stack use past which a thread is not kept: what small parses use stays well above it.
  static constexpr std::size_t kDeepStackBytes = std::size_t(1) << 20;

  pthread_t thread_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* work_ = nullptr;
  std::exception_ptr error_;
  bool deep_ = false;
  bool stopping_ = false;
  std::size_t page_ = 0;
  std::uintptr_t deep_page_ = 0;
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
      forget_inherited();
    }
    idle_.clear();
    gone().store(true);
  }

  /// An idle thread, or a new one; null when the system refuses a new thread.
  std::unique_ptr<ParseThread> take(std::size_t stack_bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (owner_ != ::getpid()) {
        forget_inherited();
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

  /// Keeps the thread for the next call, or ends it after work that grew it: a thread that ends
  /// gives back its stack and the blocks it holds cached for its next allocations, which can sit
  /// at the top of the heap a large parse grew and keep what the parse freed below them from
  /// going back to the system.
  void give_back(std::unique_ptr<ParseThread> thread, std::size_t stack_bytes, bool retire) {
    if (!retire) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (idle_.empty()) {
        stack_bytes_ = stack_bytes;
      }
      if (stack_bytes_ == stack_bytes) {
        idle_.push_back(std::move(thread));
        return;
      }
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
  /// records are set aside, neither joined nor destroyed (a copied condition variable still
  /// counts the parent's waiting thread, and destroying it would wait for that thread forever).
  void forget_inherited() {
    static auto* const set_aside = new std::vector<ParseThread*>();
    for (auto& idle : idle_) {
      set_aside->push_back(idle.release());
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
      once.run(work);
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
  bool deep = false;
  try {
    deep = thread->run(work);
  } catch (...) {
    threads.give_back(std::move(thread), stack_bytes, large);
    throw;
  }
  threads.give_back(std::move(thread), stack_bytes, large || deep);
  return true;
}
