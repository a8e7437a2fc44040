# Runs the vornoxsg tool on the fixture and on files it writes, and checks what it prints and
# answers: info as text and as JSON, dot (through Graphviz when installed), names as every
# command shows them, help and version, one table of error paths, and (with the view module)
# pick's path, the up axis and how render treats its output file.
#   -DTOOL=<vornoxsg> -DFIXTURE=<tests/tool/shelf.gltf> -DWORK_DIR=<scratch directory>
#   -DVIEW=<ON when render and pick are built> -DASAN=<ON under AddressSanitizer>
#   -DPYTHON=<python3> -DJSON_CHECK=<tests/tool/json_names.py> -DVERSION=<project version>
#   -DZ_UP_MODEL=<a model whose file records z up; may be missing>
cmake_minimum_required(VERSION 3.25)
if(NOT PYTHON)
  message(FATAL_ERROR "the JSON check needs Debian's python3 (apt-get install python3)")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_checks.cmake)

# The fixture: a rack of three file nodes, one mesh used twice, a nested shelf.
tool(0 text err info ${FIXTURE})
expect_in("${text}" "nodes:         8 (5 file nodes, 3 mesh nodes)" "info")
expect_in("${text}" "depth:         4" "info")
expect_in("${text}" "widest node:   \"rack\" (3 children)" "info")
expect_in("${text}" "meshes:        2 (1 shared by several nodes)" "info")
expect_in("${text}" "box:           min (-2, 0, 0) max (3, 4.00000012, 1)" "info")
expect_in("${text}" "up axis:       y (the default: the file records none)" "info")

tool(0 json err info --json ${FIXTURE})
expect_json("${json}" 8 nodes)
expect_json("${json}" 5 file_nodes)
expect_json("${json}" 4 depth)
expect_json("${json}" rack widest_node name)
expect_json("${json}" 0 widest_node index)
expect_json("${json}" 2 meshes)
expect_json("${json}" 1 shared_meshes)
expect_json("${json}" 8 triangles)
expect_json("${json}" -2 box min 0)
expect_json("${json}" 3 box max 0)
expect_json("${json}" 1 box max 2)
string(JSON up_type TYPE "${json}" up_axis)
expect_same("${up_type}" NULL "JSON type of up_axis")
expect_json("${json}" y up_axis_shown axis)
expect_json("${json}" default up_axis_shown source)

tool(0 dot err dot ${FIXTURE})
string(REGEX MATCHALL "n[0-9]+ -> n[0-9]+" edges "${dot}")
list(LENGTH edges edge_count)
if(NOT edge_count EQUAL 7)
  message(FATAL_ERROR "dot: ${edge_count} edges, expected 7 (one per node but the root)\n${dot}")
endif()
expect_in("${dot}" "n0 -> n5;" "dot")
expect_in("${dot}" "label=\"\\\"tetra\\\"\\ngeometry (mesh 0)\\nrevision " "dot")
expect_in("${dot}" "label=\"\\\"shelf\\\"\\ntransformation\\nrevision " "dot")
tool(0 again err dot ${FIXTURE})
expect_same("${again}" "${dot}" "dot: a second run on the same file")

# Textures and warnings, after the figures: a texture found on disk and one missing (its
# warning), as text and JSON; an embedded image; none at all.
file(MAKE_DIRECTORY ${WORK_DIR}/textures)
file(WRITE ${WORK_DIR}/textures/wood.png "info does not decode it")
file(WRITE ${WORK_DIR}/quad.mtl "newmtl found\nKd 1 1 1\nmap_Kd textures/wood.png\n"
     "newmtl lost\nKd 1 1 1\nmap_Kd nowhere.png\n")
file(WRITE ${WORK_DIR}/quad.obj "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl found\nf 1/1 2/2 3/3\nusemtl lost\nf 1/1 3/3 4/4\n")
tool(0 text err info ${WORK_DIR}/quad.obj)
expect_in("${text}" "materials:     3\n" "info, textures")
expect_in("${text}" "\ntextures:      2 materials with a texture (0 embedded, 1 missing)\n"
          "info, textures")
expect_in("${text}" "\n  material 1 \"found\": \"textures/wood.png\" -> ${WORK_DIR}/textures/wood.png\n"
          "info, textures")
expect_in("${text}" "\n  material 2 \"lost\": \"nowhere.png\" -> missing\n" "info, textures")
expect_in("${text}" "\nwarnings:      1\n  material 2 \"lost\": texture \"nowhere.png\" not found\n"
          "info, warnings")
tool(0 json err info --json ${WORK_DIR}/quad.obj)
expect_json("${json}" 3 materials)
expect_json("${json}" 1 textures 0 material)
expect_json("${json}" found textures 0 name)
expect_json("${json}" textures/wood.png textures 0 reference)
expect_json("${json}" file textures 0 source)
expect_json("${json}" ${WORK_DIR}/textures/wood.png textures 0 path)
expect_json("${json}" missing textures 1 source)
string(JSON textures_length LENGTH "${json}" textures)
string(JSON warnings_length LENGTH "${json}" warnings)
if(NOT textures_length EQUAL 2 OR NOT warnings_length EQUAL 1)
  message(FATAL_ERROR "JSON: ${textures_length} textures and ${warnings_length} warnings, "
                      "expected 2 and 1\n${json}")
endif()
expect_json("${json}" "material 2 \"lost\": texture \"nowhere.png\" not found" warnings 0)
tool(0 text err info ${CMAKE_CURRENT_LIST_DIR}/painted.gltf)
expect_in("${text}" "\n  material 0 \"painted\": \"*0\" -> embedded image 0 (png, 70 bytes)\n"
          "info, embedded texture")
tool(0 json err info --json ${CMAKE_CURRENT_LIST_DIR}/painted.gltf)
expect_json("${json}" embedded textures 0 source)
expect_json("${json}" 0 textures 0 embedded_index)
expect_json("${json}" png textures 0 format)
expect_json("${json}" 70 textures 0 bytes)
tool(0 text err info ${FIXTURE})
expect_in("${text}" "\ntextures:      none\nwarnings:      none\n" "info, no textures")
tool(0 json err info --json ${FIXTURE})
foreach(key textures warnings)
  string(JSON length LENGTH "${json}" ${key})
  if(NOT length EQUAL 0)
    message(FATAL_ERROR "JSON ${key}: ${length} entries, expected none\n${json}")
  endif()
endforeach()

# Counts in the singular, and an unnamed node (PLY names none) shown as #N in every command.
set(unnamed ${WORK_DIR}/unnamed.ply)
file(WRITE ${unnamed} "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
     "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
     "end_header\n-1 -1 0\n1 -1 0\n0 1 0\n3 0 1 2\n")
tool(0 text err info ${unnamed})
expect_in("${text}" "nodes:         2 (1 file node, 1 mesh node)" "info, unnamed")
expect_in("${text}" "widest node:   #0 (1 child)" "info, unnamed")
tool(0 dot err dot ${unnamed})
expect_in("${dot}" "n1 [label=\"#1\\ngeometry (mesh 0)" "dot, unnamed")
tool(0 json err info --json ${unnamed})
expect_json("${json}" "" widest_node name)

# Names that need escaping, in JSON and in DOT.
set(awkward ${WORK_DIR}/awkward.obj)
file(WRITE ${awkward} "o quote\"back\\slash\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
tool(0 json err info --json ${awkward})
expect_json("${json}" 1 meshes)
tool(0 dot err dot ${awkward})
expect_in("${dot}" "\\\"quote\\\\\\\"back\\\\\\\\slash\\\"" "dot escaping")
# Names and a file name that are not UTF-8, with control characters: the JSON passes a strict
# UTF-8 decoder and a JSON parser, its invalid bytes read as Python's own decoder replaces them.
execute_process(COMMAND ${PYTHON} ${JSON_CHECK} ${TOOL} ${WORK_DIR} RESULT_VARIABLE rc
                OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "info --json on names that are not UTF-8:\n${o}\n${e}")
endif()
file(GLOB not_utf8 ${WORK_DIR}/names_*.obj)
find_program(GRAPHVIZ_DOT dot)
if(GRAPHVIZ_DOT)
  foreach(input IN ITEMS ${FIXTURE} ${awkward} ${not_utf8})
    execute_process(COMMAND ${TOOL} dot ${input} COMMAND ${GRAPHVIZ_DOT} -Tsvg
                    RESULT_VARIABLE rcs OUTPUT_QUIET ERROR_VARIABLE e)
    foreach(rc IN LISTS rcs)
      string(FIND "${e}" "UTF" utf_warning)
      if(NOT rc EQUAL 0 OR NOT utf_warning EQUAL -1)
        message(FATAL_ERROR "Graphviz refuses the DOT of ${input} or its text: ${e}")
      endif()
    endforeach()
  endforeach()
endif()

# Help goes to stdout with exit 0, for the tool and for each command; so does the version.
tool(0 out err --help)
expect_in("${out}" "  dot      the tree as Graphviz DOT" "help")
tool(0 out err --version)
expect_in("${out}" "VORNoxsg ${VERSION}" "version")
set(commands info dot)
if(VIEW)
  list(APPEND commands render pick)
endif()
foreach(command IN LISTS commands)
  tool(0 out err ${command} --help)
  expect_in("${out}" "usage: vornoxsg ${command} FILE" "${command} --help")
  expect_in("${out}" "--timeout S" "${command} --help")
  tool(0 again err help ${command})
  expect_same("${again}" "${out}" "help ${command}, beside ${command} --help")
endforeach()

# Files that crash the importer of Debian's assimp 5.2, keep it busy for ever, or ask for more
# memory than the limit gives (found by mutating its test models).
set(crash ${WORK_DIR}/crash.ogex)
file(WRITE ${crash} "a(){float{}}P(attrib = \"near\"){float{5}}(){float{}}")
set(hang ${WORK_DIR}/hang.ply)
file(WRITE ${hang} "ply\nformat ascii")
set(greedy ${WORK_DIR}/greedy.off)
file(WRITE ${greedy} "OFF\n200000000 1 0\n0 0 0\n")

# Error paths: exit status | what stderr says | the arguments. A wrong argument is named with
# what was expected (exit 2); a file that cannot be loaded ends with its message (exit 1).
set(W ${WORK_DIR})
set(error_cases
  "2|usage: vornoxsg COMMAND|"
  "2|unknown command 'frobnicate'|frobnicate ${FIXTURE}"
  "2|unknown option '--jsn'|--jsn"
  "2|vornoxsg info: FILE: missing|info"
  "2|vornoxsg info: --jsn: unknown option|info ${FIXTURE} --jsn"
  "2|vornoxsg dot: '${FIXTURE}': one argument too many|dot ${FIXTURE} ${FIXTURE}"
  "2|--timeout: expected seconds after it|info ${FIXTURE} --timeout"
  "2|--timeout soon: expected a number of seconds|info ${FIXTURE} --timeout soon"
  "2|--memory-limit 100: expected 0 (no limit) or a whole number of MiB from 512|dot ${FIXTURE} --memory-limit 100"
  "1|vornoxsg: ${W}/missing.obj: no such file|info ${W}/missing.obj"
  "1|vornoxsg: ${W}: is a directory|dot ${W}"
  "1|vornoxsg: ${crash}: the importer crashed (signal |info ${crash}"
  "1|vornoxsg: ${hang}: the importer did not finish in 0.5 s|dot ${hang} --timeout 0.5")
if(NOT ASAN)
  # The sanitizer's allocator ends the process where the limit would have failed an allocation.
  list(APPEND error_cases
    "1|${greedy}: cannot be read: not enough memory for what the file asks (the tool's limit: 1024 MiB|info ${greedy} --memory-limit 1024")
endif()
if(VIEW)
  list(APPEND error_cases
    "2|vornoxsg render: -o OUT.png: missing|render ${FIXTURE}"
    "2|render: -o: expected the PNG file to write after it|render ${FIXTURE} -o"
    "2|-o ${W}/x.jpg: the tool writes PNG files only|render ${FIXTURE} -o ${W}/x.jpg"
    "2|--size 100: expected WIDTHxHEIGHT in pixels|render ${FIXTURE} -o ${W}/x.png --size 100"
    "2|--size 0x0: width and height must be at least 1|render ${FIXTURE} -o ${W}/x.png --size 0x0"
    "2|--size 16384x16384: 268435456 pixels, more than the tool draws: at most 8192 pixels a side and 16777216 in all|pick ${FIXTURE} 1 1 --size 16384x16384"
    "2|--size 8193x1: 8193 pixels, more than the tool draws: at most 8192|render ${FIXTURE} -o ${W}/x.png --size 8193x1"
    "2|--up Z: expected x, y, z, -x, -y or -z|render ${FIXTURE} -o ${W}/x.png --up Z"
    "2|--point-size 0: expected a width in pixels from 1 to 64|render ${FIXTURE} -o ${W}/x.png --point-size 0"
    "2|--point-size 65: expected a width in pixels from 1 to 64|render ${FIXTURE} -o ${W}/x.png --point-size 65"
    "2|--samples 0: expected a whole number of samples from 1 to 16|render ${FIXTURE} -o ${W}/x.png --samples 0"
    "2|--samples 2.5: expected a whole number of samples from 1 to 16|render ${FIXTURE} -o ${W}/x.png --samples 2.5"
    "2|X Y: missing|pick ${FIXTURE}"
    "2|Y: missing|pick ${FIXTURE} 3"
    "2|Y left: expected a whole number of pixels|pick ${FIXTURE} 3 left"
    "2|X Y -1 5: outside the 640x480 picture (X from 0 to 639, Y from 0 to 479)|pick ${FIXTURE} -1 5"
    "2|X Y 64 10: outside the 64x48 picture (X from 0 to 63, Y from 0 to 47)|pick ${FIXTURE} 64 10 --size 64x48"
    "2|X Y 0 48: outside the 64x48 picture|pick ${FIXTURE} 0 48 --size 64x48"
    "1|vornoxsg: ${crash}: the importer crashed (signal |pick ${crash} 1 1"
    "1|${W}/no/such/dir.png: cannot be opened for writing|render ${FIXTURE} -o ${W}/no/such/dir.png")
endif()
foreach(row IN LISTS error_cases)
  string(REPLACE "|" ";" fields "${row}")
  list(POP_FRONT fields rc needle command)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  tool(${rc} out err ${arguments})
  expect_in("${err}" "${needle}" "vornoxsg ${command}")
  expect_same("${out}" "" "vornoxsg ${command}: stdout")
endforeach()

if(VIEW)
  # pick names the node by its number and its path from the root.
  tool(0 out err pick ${FIXTURE} 200 300)
  expect_in("${out}" "node 2 \"rack\"/\"left\"/\"tetra\"\n" "pick")
  tool(0 out err pick ${unnamed} 320 240)
  expect_in("${out}" "node 1 #0/#1\n" "pick, unnamed")

  # render never writes over its input, whatever names it: a symbolic link, or a hard link
  # under another spelling; the model stays as it was.
  set(model ${W}/model.gltf)
  configure_file(${FIXTURE} ${model} COPYONLY)
  file(CREATE_LINK ${model} ${W}/symbolic.png SYMBOLIC)
  file(CREATE_LINK ${model} ${W}/hard.png)
  file(MAKE_DIRECTORY ${W}/sub)
  foreach(output IN ITEMS ${W}/symbolic.png ${W}/./sub/../hard.png)
    tool(2 out err render ${model} -o ${output})
    expect_in("${err}" "-o ${output}: is the input file ${model}" "render over its input")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIXTURE} ${model} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "render changed its input")
  endif()

  # An output that cannot take the file's place leaves no temporary file behind; one behind a
  # symbolic link is written where the link points, and the link stays.
  file(MAKE_DIRECTORY ${W}/out/taken.png)
  tool(1 out err render ${FIXTURE} -o ${W}/out/taken.png --size 32x24)
  expect_in("${err}" "${W}/out/taken.png: cannot be written" "render onto a directory")
  file(CREATE_LINK loop_b.png ${W}/out/loop_a.png SYMBOLIC)
  file(CREATE_LINK loop_a.png ${W}/out/loop_b.png SYMBOLIC)
  tool(1 out err render ${FIXTURE} -o ${W}/out/loop_a.png --size 32x24)
  expect_in("${err}" "${W}/out/loop_a.png: cannot follow the link: " "render onto a loop of links")
  file(WRITE ${W}/out/old.png "old")
  file(CREATE_LINK old.png ${W}/out/link.png SYMBOLIC)
  tool(0 out err render ${FIXTURE} -o ${W}/out/link.png --size 32x24)
  file(GLOB left_over LIST_DIRECTORIES true ${W}/out/.*)
  file(READ ${W}/out/old.png head LIMIT 4 HEX)
  if(NOT IS_SYMLINK ${W}/out/link.png OR NOT head STREQUAL "89504e47" OR left_over)
    message(FATAL_ERROR "render through a link: link kept? PNG '${head}'; left: ${left_over}")
  endif()

  # Out of memory anywhere (the process's address space limited from outside, as a container
  # or `ulimit -v` does): whatever fails, in the driver or in the module, the command ends with
  # a message and exit status 1, never with the tool killed by a signal.
  find_program(PRLIMIT prlimit)
  if(NOT ASAN AND PRLIMIT)
    set(failed 0)
    foreach(mib IN ITEMS 500 800 1200)
      math(EXPR bytes "${mib} * 1048576")
      execute_process(COMMAND ${PRLIMIT} --as=${bytes} ${TOOL} render ${FIXTURE} -o ${W}/tight.png
                              --size 4096x4096 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE e)
      string(FIND "${e}" "vornoxsg: " said)
      if(NOT rc MATCHES "^[01]$" OR (rc EQUAL 1 AND said EQUAL -1))
        message(FATAL_ERROR "render within ${mib} MiB of address space: exit '${rc}'\n${e}")
      endif()
      if(rc EQUAL 1)
        math(EXPR failed "${failed} + 1")
      endif()
    endforeach()
    if(failed EQUAL 0)
      message(FATAL_ERROR "render at 4096x4096 never ran out of memory: the limits test nothing")
    endif()
  endif()

  # The up axis the file records decides the camera; --up overrides it. The model, a cube in
  # a file that records z up, is stretched along z, so that each up axis gives its own picture.
  if(EXISTS "${Z_UP_MODEL}")
    file(READ ${Z_UP_MODEL} fbx)
    string(REPLACE "47.2440948486328" "150" fbx "${fbx}")
    set(tall ${W}/tall_z_up.fbx)
    file(WRITE ${tall} "${fbx}")
    tool(0 text err info ${tall})
    expect_in("${text}" "up axis:       z (recorded in the file)" "info, z up")
    expect_in("${text}" "max (0.599999997, 0.599999997, 3.80999995)" "info, z up")
    foreach(up IN ITEMS file z y)
      set(options --up ${up})
      if(up STREQUAL "file")
        set(options "")
      endif()
      tool(0 out err render ${tall} -o ${W}/up_${up}.png --size 48x36 ${options})
      file(SHA256 ${W}/up_${up}.png hash_${up})
    endforeach()
    if(NOT hash_file STREQUAL hash_z OR hash_file STREQUAL hash_y)
      message(FATAL_ERROR "render of ${tall}: the file's z up is not the default")
    endif()
  endif()
endif()
message(STATUS "vornoxsg: outputs, names, help, errors and the importer's failures as expected")
