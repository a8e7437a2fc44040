// vornoxsg: looks at model files through the library. Dispatches to the subcommands of
// commands.h.
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

int print_usage(std::FILE* out) {
  std::fprintf(out, "usage: vornoxsg COMMAND ARGS...\ncommands:\n");
  for (const ToolCommand& c : kToolCommands) {
    std::fprintf(out, "  vornoxsg %s\n", c.usage);
  }
  return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return print_usage(stderr);
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    return print_usage(stdout);
  }
  for (const ToolCommand& c : kToolCommands) {
    if (std::strcmp(c.name, argv[1]) == 0) {
      return c.run(argc - 2, argv + 2);
    }
  }
  std::fprintf(stderr, "vornoxsg: unknown command '%s'\n", argv[1]);
  return print_usage(stderr);
}
