// Checks for the example programs. A failed check prints the expression and its line; the program
// then exits with status 1, so that an unexpected value fails the example's test.
#pragma once

#include <cstdio>

namespace example {

inline int& failures() {
  static int count = 0;
  return count;
}

inline void check(bool ok, const char* what, int line) {
  if (!ok) {
    std::fprintf(stderr, "line %d: unexpected: %s\n", line, what);
    ++failures();
  }
}

/// The exit status of main: 0 when every check held.
inline int status() {
  return failures() == 0 ? 0 : 1;
}

/// Prints whether the checks of the named chapter held; answers the exit status of main.
inline int finish(const char* chapter) {
  std::printf("%s: %s\n", chapter, failures() == 0 ? "as described" : "UNEXPECTED");
  return status();
}

} // namespace example

#define CHECK(condition) example::check((condition), #condition, __LINE__)
