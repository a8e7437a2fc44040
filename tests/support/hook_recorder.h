// Test support: records the reports that reach the assertion hook.
#pragma once

#include "oxbase.h"

#include <string>
#include <utility>
#include <vector>

namespace oxtest {

/// One report: the source path and the line of the check.
typedef std::pair<std::string, int> Report;

/// Installs a recording hook for its lifetime and restores the previous hook afterwards.
/// Only one recorder may be alive at a time.
class HookRecorder {
public:
  HookRecorder();
  ~HookRecorder();
  HookRecorder(const HookRecorder&) = delete;
  HookRecorder& operator=(const HookRecorder&) = delete;

  const std::vector<Report>& reports() const;
  /// Number of reports from the given source.
  std::size_t count(const char* file) const;
  void clear();

private:
  kvt_assertion_handler_type previous_;
};

} // namespace oxtest
