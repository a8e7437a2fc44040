// Subcommands of the vornoxsg tool: one entry each in the table below.
#pragma once

/// One subcommand: its name, its usage line and the function that runs it. The function gets the
/// arguments after the subcommand's name and answers the process's exit code: 0 done, 1 the
/// work failed (a message went to stderr), 2 wrong arguments.
struct ToolCommand {
  const char* name;
  const char* usage;
  int (*run)(int argc, char** argv);
};

int run_info(int argc, char** argv);
int run_dot(int argc, char** argv);
#if defined(VORNOXSG_TOOL_VIEW)
int run_render(int argc, char** argv);
int run_pick(int argc, char** argv);
#endif
#if defined(VORNOXSG_TOOL_WINDOW)
int run_view(int argc, char** argv);
#endif

/// Every subcommand. A new one is a line here and a source file that defines its function.
inline const ToolCommand kToolCommands[] = {
    {"info", "info FILE [--json]   nodes, depth, meshes, box and timings of a model", run_info},
    {"dot", "dot FILE             the tree as Graphviz DOT on stdout", run_dot},
#if defined(VORNOXSG_TOOL_VIEW)
    {"render", "render FILE -o OUT.png [--size WxH] [--up y|z]   the model drawn, camera fitted",
     run_render},
    {"pick", "pick FILE X Y [--size WxH] [--up y|z]   the node at pixel (X, Y) of that picture",
     run_pick},
#endif
#if defined(VORNOXSG_TOOL_WINDOW)
    {"view", "view FILE [--size WxH] [--up y|z]   the model in a window: turn, zoom, click to pick",
     run_view},
#endif
};
