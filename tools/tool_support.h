// What the vornoxsg subcommands share: loading with progress, tree figures, text escapes.
#pragma once

#include "oxsgimportscene_i.h"

#include <cstddef>
#include <memory>
#include <string>

class OxSgNode;
class OxSgCore;

namespace vornoxsg_tool {

/// Loads the file; on a terminal, shows the progress on stderr when the load takes more than
/// half a second. Sets `seconds` to the load's wall time. Throws OxSgImportError.
std::unique_ptr<OxSgImportScene> load_scene(const std::string& path, double& seconds);

/// "group", "transformation", "geometry", "other" or "none".
const char* core_kind(const OxSgCore* core);

/// The text as a JSON string literal, quotes included.
std::string json_string(const std::string& text);
/// The text as a DOT string literal, quotes included; a newline becomes a line break.
std::string dot_string(const std::string& text);

/// Prints "vornoxsg: <message>" to stderr and answers 1.
int fail(const std::string& message);
/// Prints the usage of one command to stderr and answers 2.
int usage(const char* command);

} // namespace vornoxsg_tool
