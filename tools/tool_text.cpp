// The vornoxsg commands' argument errors, messages and text forms of names (tool_support.h).
#include "tool_support.h"

#include "commands.h"

#include "oxsgimportscene_i.h"
#include "oxsgnode_i.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace vornoxsg_tool {

// The caller's loop then steps past the value with its own ++i. The value is taken as it stands,
// even when it begins with a dash, so that "--up -x" works.
const char* option_value(int argc, char** argv, int& i, const char* expected) {
  if (i + 1 >= argc) {
    throw ArgumentError(std::string(argv[i]) + ": expected " + expected + " after it");
  }
  return argv[++i];
}

void unexpected_argument(const char* argument) {
  // A lone "-" does not count as an option here and gets the message for a surplus argument.
  if (argument[0] == '-' && argument[1] != '\0') {
    throw ArgumentError(std::string(argument) + ": unknown option");
  }
  throw ArgumentError(std::string("'") + argument + "': one argument too many");
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vornoxsg: %s\n", message.c_str());
  return 1;
}

int usage(const char* command) {
  for (const ToolCommand& c : kToolCommands) {
    if (std::strcmp(c.name, command) == 0) {
      std::fprintf(stderr, "usage: vornoxsg %s %s%s\n(vornoxsg %s --help tells more)\n", c.name,
                   c.synopsis, c.loads ? " [LOAD OPTIONS]" : "", c.name);
    }
  }
  return 2;
}

int report_exception(const char* command) {
  try {
    // Rethrows the exception in flight so that the handlers below can tell its type; outside a
    // catch block this would end the process through std::terminate. ArgumentError and bad_alloc
    // must come before std::exception, their base, which would otherwise catch them first.
    throw;
  } catch (const ArgumentError& e) {
    std::fprintf(stderr, "vornoxsg %s: %s\n", command, e.what());
    return usage(command);
  } catch (const std::bad_alloc&) {
    return fail(std::string(command) + ": out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail(std::string(command) + ": failed with an unknown exception");
  }
}

std::string valid_utf8(const std::string& text) {
  static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += text[i++];
      continue;
    }
    // The sequence's length and the range of its second byte, which rules out overlong forms,
    // surrogates (ED A0 to ED BF) and values past U+10FFFF; later bytes are 80 to BF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // For a byte that cannot start a sequence, length is 0, the loop is skipped and good stays 1,
    // so i still moves on by that one byte.
    std::size_t good = 1; // bytes of the sequence that are well-formed so far
    while (good < length && i + good < n) {
      const auto byte = static_cast<unsigned char>(text[i + good]);
      const unsigned char lo = good == 1 ? low : 0x80;
      const unsigned char hi = good == 1 ? high : 0xBF;
      // The byte that breaks the sequence is not consumed, since it may start a character of its
      // own. E2 82 41 stops at 41 with good at 2: one U+FFFD stands for E2 82, and the next round
      // copies the A. In ED A0 80 the second byte is already out of range, so three replacements
      // come out.
      if (byte < lo || byte > hi) {
        break;
      }
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(text, i, length);
    } else {
      out += kReplacement; // the maximal ill-formed part, however long, is one replacement
    }
    i += good;
  }
  return out;
}

std::string point_json(const Ox3dPoint& p, int digits) {
  // At 17 digits a number takes at most 24 characters, with sign, point and an exponent such as
  // e-308, so the whole text needs 79 bytes with its terminator.
  char text[96];
  std::snprintf(text, sizeof text, "[%.*g, %.*g, %.*g]", digits, p.get_x(), digits, p.get_y(),
                digits, p.get_z());
  return text;
}

std::string point_text(const Ox3dPoint& p, int digits) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.*g, %.*g, %.*g)", digits, p.get_x(), digits, p.get_y(),
                digits, p.get_z());
  return text;
}

std::string json_string(const std::string& text) {
  const std::string valid = valid_utf8(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    unsigned int control = 0x100; // none
    if (byte < 0x20 || byte == 0x7F) {
      control = byte;
    } else if (byte == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      control = static_cast<unsigned char>(valid[++i]); // U+0080 to U+009F
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += valid[i];
    } else if (control == '\n') {
      out += "\\n";
    } else if (control == '\t') {
      out += "\\t";
    } else if (control == '\r') {
      out += "\\r";
    } else if (control <= 0xFF) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", control);
      out += escape;
    } else {
      out += valid[i];
    }
  }
  return out + "\"";
}

std::string dot_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : valid_utf8(text)) {
    // Doubling the backslash keeps a name that holds \N or \l from being read as a DOT escape.
    // Carriage returns are dropped below, so CRLF gives one line break.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n"; // DOT's line break inside a label
    } else if (c != '\r') {
      out += c;
    }
  }
  return out + "\"";
}

std::string shown_name(const OxSgImportScene& scene, const OxSgNode* node) {
  const char* const name = scene.get_name(node);
  // The quotes keep the two forms apart: a node named #3 is shown as "#3" in quotes, an unnamed
  // node at index 3 as #3 without them.
  if (name[0] == '\0') {
    return "#" + std::to_string(scene.get_index(node));
  }
  return json_string(name);
}

std::string shown_path(const OxSgImportScene& scene, const OxSgNode* node) {
  std::vector<const OxSgNode*> path;
  // The scene's tree has no cycles; the bound only keeps a foreign tree from looping.
  for (const OxSgNode* at = node; at != nullptr && path.size() <= scene.node_count();
       at = at->get_parent()) {
    path.push_back(at);
  }
  std::string out;
  // The walk collected the node first and the root last, so it is read backwards:
  // "car"/#4/"wheel". A slash inside a name stays within its quotes. A null node gives an empty
  // text.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    out += (out.empty() ? "" : "/") + shown_name(scene, *it);
  }
  return out;
}

std::string axis_name(int axis, int sign) {
  return std::string(sign < 0 ? "-" : "") + static_cast<char>('x' + axis);
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace vornoxsg_tool
