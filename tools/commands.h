// Commands of the vornoxsg tool: one entry each in the table below.
#pragma once

/// One command. `run` gets the arguments after the command's name and answers the process's
/// exit code: 0 done, 1 the work failed (a message went to stderr), 2 wrong arguments. It throws
/// vornoxsg_tool::ArgumentError for a wrong argument and may let any other exception out: the
/// dispatcher turns each into its message and exit code.
struct ToolCommand {
  const char* name;
  /// The arguments after the name, as the usage shows them.
  const char* synopsis;
  /// One line on what the command does.
  const char* summary;
  /// The command's options for its --help, one "  OPTION  what it does" line each; may be "".
  const char* options;
  /// Whether the command loads a file, and so takes the load options (--timeout,
  /// --memory-limit).
  bool loads;
  int (*run)(int argc, char** argv);
};

int run_info(int argc, char** argv);
int run_dot(int argc, char** argv);
int run_convert(int argc, char** argv);
int run_formats(int argc, char** argv);
#if defined(VORNOXSG_TOOL_VIEW)
int run_render(int argc, char** argv);
int run_pick(int argc, char** argv);
/// The options render and pick share, for their --help.
#define VORNOXSG_VIEW_OPTIONS_HELP                                                                 \
  "  --size WxH   the picture's size in pixels (default 640x480); at most 8192 a side and\n"       \
  "               16777216 pixels in all (4096x4096)\n"                                            \
  "  --up AXIS    the model's up direction: x, y, z, -x, -y or -z; the default is the one\n"       \
  "               the file records (some formats do), else z for the formats whose files\n"        \
  "               are z up by convention (3ds, blend, dxf, ifc), else y; an axis of the\n"         \
  "               file's own coordinates, even where the reader turned them\n"                     \
  "  --point-size PX  the width of points in a picture 480 pixels high, scaled with the\n"         \
  "               picture's height (default 3, at most 64)\n"                                      \
  "  --samples N  samples a pixel for smooth edges (default 4, at most 16; 1 turns it off)\n"      \
  "  --lights file|rig  the file's own lights (where it has any) or the default rig of a key\n"    \
  "               light and a fill (the default)\n"
#endif
#if defined(VORNOXSG_TOOL_WINDOW)
int run_view(int argc, char** argv);
#endif

/// Every command. A new one is a line here and a source file that defines its function.
inline const ToolCommand kToolCommands[] = {
    {"info", "FILE [--json]",
     "nodes, depth, meshes, box, up axis, timings, animations, cameras, textures and warnings "
     "of a model",
     "  --json              the same as one JSON object, in valid UTF-8 (bytes of names that\n"
     "                      are not UTF-8 become U+FFFD)\n",
     true, run_info},
    {"dot", "FILE", "the tree as Graphviz DOT on stdout", "", true, run_dot},
    {"convert", "IN OUT [--format ID]",
     "the model written again: its tree, names and materials, in the format of OUT",
     "  OUT          the file to write (never the input); its extension chooses the format,\n"
     "               and files the format needs beside it (glTF's .bin, OBJ's .mtl) are\n"
     "               named after it; written whole or not at all\n"
     "  --format ID  the format, whatever OUT's extension (vornoxsg formats lists them)\n",
     true, run_convert},
    {"formats", "", "the formats convert reads and writes", "", false, run_formats},
#if defined(VORNOXSG_TOOL_VIEW)
    {"render",
     "FILE -o OUT.png [--size WxH] [--up AXIS] [--point-size PX] [--samples N] [--lights file|rig] "
     "[--time SECONDS] "
     "[--clip NAME] "
     "[--camera NAME] [--frames N [--fps F]]",
     "the model drawn into a PNG file, the camera fitted to its box",
     "  -o OUT.png       the PNG file to write (never the input; written whole or not at all);\n"
     "                   with --frames, a name with %04d (or %d) where the frame's number goes\n"
     "  --time SECONDS   the model posed by its first clip (or --clip) at that time; clips\n"
     "                   repeat past their end\n"
     "  --clip NAME      the clip to pose by, by name or number (vornoxsg info lists them)\n"
     "  --camera NAME    the file's camera of that name or number instead of the fitted one\n"
     "  --frames N       N pictures, from --time (default 0) on, numbered from 0\n"
     "  --fps F          the sequence's frames per second (default "
     "25)\n" VORNOXSG_VIEW_OPTIONS_HELP,
     true, run_render},
    {"pick",
     "FILE X Y [--size WxH] [--up AXIS] [--point-size PX] [--samples N] [--lights file|rig]",
     "the node drawn at pixel (X, Y) of that picture: its number and its path from the root",
     "  X Y          the pixel: column X from the left, row Y from the top, both counted from "
     "0\n" VORNOXSG_VIEW_OPTIONS_HELP,
     true, run_pick},
#endif
#if defined(VORNOXSG_TOOL_WINDOW)
    {"view", "FILE [--size WxH] [--up AXIS] [--point-size PX] [--samples N] [--lights file|rig]",
     "the model in a window: drag to turn, click to print what pick prints, q to quit",
     "  --size WxH   the window's size in pixels (default 640x480), as for render\n"
     "  --up AXIS    as for render\n"
     "  --point-size PX  as for render\n"
     "  --samples N  as for render\n"
     "  --lights file|rig  as for render\n"
     "  keys: f or Home first view, w wireframe, s statistics, p save a PNG, q or Escape quit,\n"
     "        l the file's lights or the default rig, + and - larger or smaller points, h the\n"
     "        keys on the picture, x hides the selected node, u shows the hidden ones again,\n"
     "        r loads the file again (as a change of the file on disk does, keeping the view;\n"
     "        a file that fails to load keeps the old model);\n"
     "        a file with animations plays its first clip: space pauses and resumes, [ and ]\n"
     "        step through the clips, c through the file's cameras and back to the fitted view\n",
     true, run_view},
#endif
};
