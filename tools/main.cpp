// vornoxsg: looks at model files through the library. Dispatches to the commands of commands.h
// and turns whatever a command throws into a message and an exit code.
#include "commands.h"
#include "tool_support.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_help(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// Exact, case-sensitive match. The result points into kToolCommands itself, and is null for an
// unknown name, so callers test it first.
const ToolCommand* find_command(const char* name) {
  for (const ToolCommand& c : kToolCommands) {
    if (std::strcmp(c.name, name) == 0) {
      return &c;
    }
  }
  return nullptr;
}

// The stream decides the exit code: usage that was asked for goes to stdout and answers 0, usage
// after a mistake goes to stderr and answers 2.
int print_usage(std::FILE* out) {
  std::fprintf(out, "usage: vornoxsg COMMAND ARGS...\n"
                    "       vornoxsg COMMAND --help   the command's arguments and options\n"
                    "       vornoxsg --version\n"
                    "commands:\n");
  for (const ToolCommand& c : kToolCommands) {
    std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  }
  std::fprintf(out, "Exit status: 0 done, 1 a file that cannot be loaded or an output that "
                    "cannot be written, 2 wrong arguments.\n");
  return out == stdout ? 0 : 2;
}

int print_help(const ToolCommand& c) {
  std::printf("usage: vornoxsg %s %s%s\n%s\n", c.name, c.synopsis, c.loads ? " [LOAD OPTIONS]" : "",
              c.summary);
  // Reads the first character of options, so a command without options needs an empty string
  // there, not null.
  if (c.options[0] != '\0' || c.loads) {
    std::printf("options:\n%s%s", c.options, c.loads ? vornoxsg_tool::kLoadOptionsHelp : "");
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return print_usage(stderr);
  }
  const char* const first = argv[1];
  if (is_help(first) || std::strcmp(first, "help") == 0) {
    if (argc > 2) {
      if (const ToolCommand* c = find_command(argv[2])) {
        return print_help(*c);
      }
    }
    // Also reached by "help NAME" with an unknown NAME, which therefore still exits with 0.
    return print_usage(stdout);
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("vornoxsg (VORNoxsg %s)\n", VORNOXSG_VERSION);
    return 0;
  }
  const ToolCommand* const command = find_command(first);
  if (command == nullptr) {
    std::fprintf(stderr, "vornoxsg: unknown %s '%s'\n", first[0] == '-' ? "option" : "command",
                 first);
    return print_usage(stderr);
  }
  // Runs before the command parses anything, so a help flag wins even where an option's value
  // would stand, as in "-o --help".
  for (int i = 2; i < argc; ++i) {
    if (is_help(argv[i])) {
      return print_help(*command);
    }
  }
  try {
    // The command's argv[0] is its own first argument, not a program name: "vornoxsg NAME FILE"
    // passes a count of 1.
    return command->run(argc - 2, argv + 2);
  } catch (...) {
    // Work inside run_guarded doesn't throw to here: its child reports the exception itself and
    // exits.
    return vornoxsg_tool::report_exception(command->name);
  }
}
