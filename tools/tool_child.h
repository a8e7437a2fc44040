// Between the outputs and the child process of run_guarded: the parent removes the temporary
// file of an output whose child died before it was renamed.
#pragma once

#include <string>

namespace vornoxsg_tool {

/// Tells the parent, when inside run_guarded's child, that this temporary file exists now.
void tell_temporary_made(const std::string& path);
/// Tells the parent that the temporary file named last is gone (renamed or removed).
void tell_temporary_gone();

} // namespace vornoxsg_tool
