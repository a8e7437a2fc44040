// Between run_guarded's child and its parent: a load tells when it starts and ends (so that the
// parent names the file of a crash or a timeout), and an output tells which temporary file it
// holds (so that the parent removes it when the child dies before it was renamed).
#pragma once

#include <string>

namespace vornoxsg_tool {

struct LoadLimits;

/// The limits of run_guarded's child when called inside it; null outside.
const LoadLimits* guarded_load_limits();
/// Tells the parent, when inside run_guarded's child, that the load of this file starts now.
void tell_load_starts(const std::string& path);
/// Tells the parent that the load under way has ended.
void tell_load_ends();

/// Tells the parent, when inside run_guarded's child, that this temporary file exists now.
void tell_temporary_made(const std::string& path);
/// Tells the parent that the temporary file named last is gone (renamed or removed).
void tell_temporary_gone();

} // namespace vornoxsg_tool
