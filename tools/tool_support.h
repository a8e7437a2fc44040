// What the vornoxsg commands share: argument errors, loads in a child process that a crashing
// or hanging importer cannot take down, outputs written safely, and the text forms of names.
#pragma once

#include "oxsgimportscene_i.h"

#include "ox3d.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class OxSgNode;

namespace vornoxsg_tool {

// Arguments -----------------------------------------------------------------------------------

/// A wrong argument. what() names the argument and says what was expected; the dispatcher
/// prints it with the command's usage and exits with 2.
class ArgumentError : public std::runtime_error {
public:
  explicit ArgumentError(const std::string& message)
      : std::runtime_error(message) {}
};

/// The value of the option at argv[i], moving i onto it; throws ArgumentError naming the
/// option and `expected` when the arguments end there.
const char* option_value(int argc, char** argv, int& i, const char* expected);
/// Throws ArgumentError for an argument the command does not take.
[[noreturn]] void unexpected_argument(const char* argument);

/// Prints "vornoxsg: <message>" to stderr and answers 1.
int fail(const std::string& message);
/// Prints the usage of one command to stderr and answers 2.
int usage(const char* command);
/// Inside a catch block: prints what the exception in flight says (an ArgumentError with the
/// usage of `command`) and answers the exit code: 2 for an ArgumentError, 1 for anything else.
int report_exception(const char* command);

// Loads in a child process --------------------------------------------------------------------

/// What a load may take before the tool gives up on it: the options --timeout and
/// --memory-limit of every command that loads.
struct LoadLimits {
  /// Wall time of one load, in seconds; 0 waits for ever.
  double timeout_seconds = 60.0;
  /// Address space one load may add to the process, in bytes; 0 sets no limit. The default is
  /// half the machine's memory.
  std::uint64_t memory_bytes = 0;
};

/// The limits a command starts from.
LoadLimits default_load_limits();
/// Takes --timeout S or --memory-limit MIB (and its value) at argv[i]; false for any other
/// argument. Throws ArgumentError for a missing or malformed value.
bool take_load_option(int argc, char** argv, int& i, LoadLimits& limits);
/// The load options' lines of a command's help.
extern const char* const kLoadOptionsHelp;

/// Runs `work` in a child process and answers its exit code, so that an importer that crashes
/// or hangs on a file ends the child, never the tool. The child inherits stdout and stderr, so
/// what it prints streams as it would in one process. When the child dies inside a load (see
/// load_scene), the tool prints "FILE: the importer crashed (signal N)"; when a load outlasts
/// the timeout, it kills the child and prints "FILE: the importer did not finish in S s"; both
/// answer 1. Exceptions that `work` lets out end the child as report_exception says.
int run_guarded(const char* command, const LoadLimits& limits, const std::function<int()>& work);

/// Loads the file, showing the progress on stderr when it is a terminal and the load takes more
/// than half a second; sets `seconds` to the load's wall time. Inside run_guarded's work the
/// load runs under the memory limit, and the timeout runs from its start to its end. Throws
/// OxSgImportError, or std::runtime_error when the memory limit stopped the load.
std::unique_ptr<OxSgImportScene> load_scene(const std::string& path, double& seconds);

// Outputs -------------------------------------------------------------------------------------

/// Throws ArgumentError when `output` names the file `input`: the same device and inode, after
/// symbolic links are followed, so another spelling, a symbolic link and a hard link all count.
/// `option` names the argument in the message ("-o").
void refuse_input_as_output(const std::string& input, const std::string& output,
                            const char* option);

/// Writes the file at `path` through a temporary file in the same directory (hidden, with the
/// same extension): `write` gets the temporary file's path and writes it whole; the file is then
/// synced and renamed over `path` (a symbolic link at `path` keeps pointing to the new file).
/// Should `write` throw, or any step fail, the temporary file is removed and `path` is left as it
/// was; the error names `path`. A new file takes the permissions the umask allows, a replaced one
/// keeps its own.
void write_through_temporary(const std::string& path,
                             const std::function<void(const std::string&)>& write);

// Text ----------------------------------------------------------------------------------------

/// The text as valid UTF-8: every ill-formed sequence (stray or missing continuation bytes,
/// overlong forms, encoded surrogates, values past U+10FFFF) becomes U+FFFD, one for each
/// maximal ill-formed part, as Unicode recommends.
std::string valid_utf8(const std::string& text);
/// The text as a JSON string literal, quotes included: valid UTF-8 (valid_utf8), with `"`, `\`
/// and every control character (U+0000 to U+001F, DEL and U+0080 to U+009F) escaped.
std::string json_string(const std::string& text);

/// A point as a JSON array, "[x, y, z]", and as text, "(x, y, z)", each number with `digits`
/// significant digits at most (%g).
std::string point_json(const Ox3dPoint& p, int digits);
std::string point_text(const Ox3dPoint& p, int digits);
/// The text as a DOT string literal, quotes included; a newline becomes a label's line break.
std::string dot_string(const std::string& text);

/// How every command shows a node to people: its name as a JSON string literal (quoted and
/// escaped), or "#N" for an unnamed node, N being its place in the file's order
/// (OxSgImportScene::get_index).
std::string shown_name(const OxSgImportScene& scene, const OxSgNode* node);
/// The shown names of the node's ancestors from the root down to the node, joined by "/".
std::string shown_path(const OxSgImportScene& scene, const OxSgNode* node);

/// "x", "y", "z", "-x", "-y" or "-z": an axis (0, 1, 2) and its sign (+1, -1) as the option
/// --up and the output of info name it.
std::string axis_name(int axis, int sign);

/// The up direction a model is shown with, in the file's own coordinates, and where it came from.
struct ModelUp {
  enum class Source { given, file, convention, fallback };
  int axis = 1; ///< 0, 1, 2: x, y, z
  int sign = 1; ///< +1 or -1
  Source source = Source::fallback;
  std::string format; ///< for Source::convention: the file name's extension, in lower case
};

/// The up direction of a loaded model when --up gives none: the one the file records, else z
/// for the formats whose files are z up by convention (3ds, blend, dxf, ifc, ifczip), else y.
ModelUp model_up(const OxSgImportScene& scene, const std::string& path);

/// Where the up direction came from, as info prints it: "recorded in the file", "by convention
/// of .blend files", "given", "the default: the file records none".
std::string up_source_text(const ModelUp& up);
/// The same as one JSON word: "given", "file", "convention" or "default".
const char* up_source_key(const ModelUp& up);

/// "1 child", "2 children": the count with the word that goes with it.
std::string count(std::size_t n, const char* one, const char* many);

} // namespace vornoxsg_tool
