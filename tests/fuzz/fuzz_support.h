// Fuzz support: the input reader, the report log and the exit on a disagreement with the model.
#pragma once

#include "oxbase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

/// Marks the models' bulk loops: the fuzzer learns nothing from the comparisons in them, and
/// tracing those would take most of the running time.
#if defined(__clang__)
#define OXFUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define OXFUZZ_UNTRACED
#endif

namespace oxfuzz {

/// Reads an input a byte at a time; past its end every read gives 0.
class Bytes {
public:
  Bytes(const std::uint8_t* data, std::size_t size)
      : data_(data)
      , size_(size) {}

  bool empty() const { return size_ == 0; }
  std::uint8_t byte() {
    if (size_ == 0) {
      return 0;
    }
    --size_;
    return *data_++;
  }
  unsigned int u16() {
    const unsigned int high = byte();
    return high << 8 | byte();
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
};

/// What the input is doing, for the message of a failed check.
struct Context {
  unsigned long step = 0;
  const char* operation = "start";
};

inline Context& context() {
  static Context c;
  return c;
}

/// The body of a fuzzer whose input is one case rather than a run of operations: the case is
/// step 1, and run reads it from the input.
template <typename Run>
int run_one_case(const std::uint8_t* data, std::size_t size, Run run) {
  context().step = 1;
  context().operation = "start";
  Bytes in(data, size);
  run(in);
  return 0;
}

/// With OXFUZZ_TRACE set in the environment, prints each operation as it completes, with the
/// size and capacity it left where there are such: how to read what a stored input does.
inline void trace(long size = -1, long capacity = -1) {
  static const bool on = std::getenv("OXFUZZ_TRACE") != nullptr;
  if (!on) {
    return;
  }
  if (size < 0) {
    std::fprintf(stderr, "%lu: %s\n", context().step, context().operation);
  } else {
    std::fprintf(stderr, "%lu: %s: size %ld, capacity %ld\n", context().step, context().operation,
                 size, capacity);
  }
}

/// Ends the run: the library and the model disagree. The fuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* check, int line) {
  std::fprintf(stderr, "model mismatch at operation %lu (%s): %s [line %d]\n", context().step,
               context().operation, check, line);
  std::abort();
}

#define OXFUZZ_CHECK(condition)                                                                    \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      ::oxfuzz::fail(#condition, __LINE__);                                                        \
    }                                                                                              \
  } while (false)

/// Records every report of the assertion hook while it is alive (one log at a time) and
/// compares them with the reports the model expects, per source.
class ReportLog {
public:
  ReportLog()
      : previous_(kvt_assertion_handler) {
    reports().clear();
    kvt_assertion_handler = &record;
  }
  ~ReportLog() { kvt_assertion_handler = previous_; }
  ReportLog(const ReportLog&) = delete;
  ReportLog& operator=(const ReportLog&) = delete;

  /// The model expects one more report from the source (a literal, compared by content).
  void expect(const char* file) { expected_.push_back(file); }

  /// The reports since the last check are exactly the expected ones, counted per source.
  void check() {
    OXFUZZ_CHECK(reports().size() == expected_.size());
    for (const char* file : expected_) {
      OXFUZZ_CHECK(count(reports(), file) == count(expected_, file));
    }
    reports().clear();
    expected_.clear();
  }

private:
  static std::vector<const char*>& reports() {
    static std::vector<const char*> r;
    return r;
  }
  static void record(const char* file, int) { reports().push_back(file); }
  static std::size_t count(const std::vector<const char*>& files, const char* file) {
    std::size_t n = 0;
    for (const char* f : files) {
      n += std::strcmp(f, file) == 0 ? 1 : 0;
    }
    return n;
  }

  kvt_assertion_handler_type previous_;
  std::vector<const char*> expected_;
};

} // namespace oxfuzz
