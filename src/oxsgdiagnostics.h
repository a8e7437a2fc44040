// Internal: the diagnostics shared by the cores, the node, the primitive holder and the graph.
#pragma once

#include "oxbase.h"

namespace oxsg_detail {

/// The library's debug output: nothing is written.
inline void debug_nothing(OxJournal&, OxDebug, bool, int) {}

/// The library's validity answer: a default-constructed result.
inline OxResult valid_result() {
  return OxResult();
}

/// Reports a failed check of a library source to the assertion hook.
inline void report(const char* file, int line) {
  kvt_report(file, line);
}

} // namespace oxsg_detail
