// Test support: records the reports that reach the assertion hook.
#include "hook_recorder.h"

#include <cstdlib>

namespace oxtest {
namespace {

std::vector<Report>* g_reports = nullptr;

void record(const char* file, int line) {
  g_reports->emplace_back(file, line);
}

} // namespace

HookRecorder::HookRecorder()
    : previous_(kvt_assertion_handler) {
  if (g_reports != nullptr) {
    std::abort(); // two recorders at once would mix their reports
  }
  g_reports = new std::vector<Report>();
  kvt_assertion_handler = &record;
}

HookRecorder::~HookRecorder() {
  kvt_assertion_handler = previous_;
  delete g_reports;
  g_reports = nullptr;
}

const std::vector<Report>& HookRecorder::reports() const {
  return *g_reports;
}

std::size_t HookRecorder::count(const char* file) const {
  std::size_t n = 0;
  for (const Report& r : *g_reports) {
    if (r.first == file) {
      ++n;
    }
  }
  return n;
}

void HookRecorder::clear() {
  g_reports->clear();
}

} // namespace oxtest
