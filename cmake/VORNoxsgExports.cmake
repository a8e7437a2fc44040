# Writes the linker version script of libVORNoxsg.so into `out`: the members, type information
# and virtual tables of every class that a header in `header_dir` marks with VORNOXSG_EXPORT,
# the free functions (named oxsg_...) that a header marks so, and the marker, stay global;
# everything else that a build leaves visible (out-of-line instances of the standard library's
# templates, which a Debug build keeps) is made local.
# Symbols that are hidden stay hidden whatever the script says. The class patterns name each
# class with `::` after it, so that a function returning a pointer to one (`OxSgNode* f()`) is
# not taken for one of its members.
function(vornoxsg_write_version_script header_dir out)
  file(GLOB headers CONFIGURE_DEPENDS ${header_dir}/*.h)
  set(classes "")
  foreach(header IN LISTS headers)
    file(STRINGS ${header} lines REGEX "^(class|struct) VORNOXSG_EXPORT [A-Za-z_][A-Za-z_0-9]*")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^(class|struct) VORNOXSG_EXPORT ([A-Za-z_][A-Za-z_0-9]*).*" "\\2"
             class "${line}")
      list(APPEND classes ${class})
    endforeach()
  endforeach()
  list(SORT classes)
  set(functions "")
  foreach(header IN LISTS headers)
    file(STRINGS ${header} lines REGEX "^VORNOXSG_EXPORT [^(]* \\**oxsg_[a-z_0-9]+\\(")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^VORNOXSG_EXPORT [^(]* \\**(oxsg_[a-z_0-9]+)\\(.*" "\\1" function
             "${line}")
      list(APPEND functions ${function})
    endforeach()
  endforeach()
  list(SORT functions)
  # In the patterns, ? stands for the space of a demangled name, and for the parenthesis that
  # follows a function's name.
  set(patterns "")
  foreach(function IN LISTS functions)
    string(APPEND patterns "      ${function}?*;\n")
  endforeach()
  foreach(class IN LISTS classes)
    string(APPEND patterns "      ${class}::*;\n")
    foreach(kind IN ITEMS "typeinfo?for" "typeinfo?name?for" "vtable?for" "VTT?for")
      string(APPEND patterns "      ${kind}?${class};\n")
    endforeach()
    foreach(kind IN ITEMS "virtual?thunk?to" "non-virtual?thunk?to")
      string(APPEND patterns "      ${kind}?${class}::*;\n")
    endforeach()
  endforeach()
  set(script "/* Written by cmake/VORNoxsgExports.cmake from the exported classes. */\n{\n  global:\n")
  string(APPEND script "    ZORVANTIS_QDX2_INTERNAL_VORNoxsg;\n    extern \"C++\" {\n${patterns}    };\n")
  string(APPEND script "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${script}")
endfunction()
