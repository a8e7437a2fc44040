# Runs vornoxsg convert and formats on the fixture: the files it writes read back as the same
# tree (glTF, COLLADA) or as the same triangles and box (OBJ), the glTF files pass the Khronos
# validator where Node.js and the validator are installed, and every failure exits with its code
# and leaves nothing behind.
#   -DTOOL=<vornoxsg> -DFIXTURE=<tests/tool/shelf.gltf> -DWORK_DIR=<scratch directory>
#   [-DNODE=<node> -DVALIDATE=<validate.js> -DVALIDATOR=<dir of the gltf-validator package>]
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_checks.cmake)

tool(0 original err info --json ${FIXTURE})

# Formats that keep the tree: the same nodes, meshes (one shared), triangles and box.
foreach(name IN ITEMS shelf.glb shelf.gltf shelf.dae)
  tool(0 out err convert ${FIXTURE} ${WORK_DIR}/${name})
  tool(0 json err info --json ${WORK_DIR}/${name})
  foreach(key IN ITEMS nodes file_nodes mesh_nodes depth meshes shared_meshes triangles)
    string(JSON want GET "${original}" ${key})
    expect_json("${json}" "${want}" ${key})
  endforeach()
  foreach(corner IN ITEMS min max)
    foreach(axis RANGE 2)
      string(JSON want GET "${original}" box ${corner} ${axis})
      expect_json("${json}" "${want}" box ${corner} ${axis})
    endforeach()
  endforeach()
  expect_json("${json}" rack widest_node name)
endforeach()

# OBJ carries every mesh to the root: each use of the shared mesh is a mesh of its own.
tool(0 out err convert ${FIXTURE} ${WORK_DIR}/flat.obj)
tool(0 json err info --json ${WORK_DIR}/flat.obj)
expect_json("${json}" 12 triangles)
expect_json("${json}" 0 shared_meshes)
expect_json("${json}" -2 box min 0)
expect_json("${json}" 3 box max 0)

# --format writes what the extension would not choose; the companions carry the output's name.
tool(0 out err convert ${FIXTURE} ${WORK_DIR}/as_gltf.data --format gltf)
file(READ ${WORK_DIR}/as_gltf.data text)
expect_in("${text}" "\"uri\": \"as_gltf.data.bin\"" "--format gltf")
if(NOT EXISTS ${WORK_DIR}/as_gltf.data.bin)
  message(FATAL_ERROR "convert --format gltf wrote no as_gltf.data.bin")
endif()

# What a format cannot hold is said on stderr after the output's name; a model of which it would
# hold nothing is refused and leaves no file.
file(WRITE ${WORK_DIR}/cloud.obj "o cloud\nv 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n")
file(WRITE ${WORK_DIR}/mixed.obj "o cloud\nv 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n"
     "o triangle\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n")
tool(0 out err convert ${WORK_DIR}/mixed.obj ${WORK_DIR}/mixed.stl)
expect_in("${err}" "${WORK_DIR}/mixed.stl: STL keeps triangles only: 1 mesh of points (3 vertices) not written" "mixed to STL")
foreach(format IN ITEMS stl 3mf dae)
  tool(1 out err convert ${WORK_DIR}/cloud.obj ${WORK_DIR}/cloud.${format})
  expect_in("${err}" "keeps triangles only: 1 mesh of points (3 vertices) not written, and nothing else is left to write" "points to ${format}")
  if(EXISTS ${WORK_DIR}/cloud.${format})
    message(FATAL_ERROR "convert of points only to ${format} left a file")
  endif()
endforeach()

tool(0 formats err formats)
expect_in("${formats}" "reads (by the file's extension):" "formats")
expect_in("${formats}" " gltf " "formats reads")
expect_in("${formats}" "  glb   .glb   glTF 2.0, binary" "formats writes")
expect_in("${formats}" "  obj   .obj" "formats writes")

# Failures: exit 1 for a file that cannot be read or written, 2 for wrong arguments; no file
# and no temporary file is left.
file(GLOB before RELATIVE ${WORK_DIR} ${WORK_DIR}/* ${WORK_DIR}/.*)
tool(1 out err convert ${WORK_DIR}/missing.obj ${WORK_DIR}/out.glb)
expect_in("${err}" "missing.obj: no such file" "missing input")
tool(1 out err convert ${FIXTURE} ${WORK_DIR}/no/such/dir/out.glb)
expect_in("${err}" "out.glb: cannot be written: no directory" "missing directory")
tool(2 out err convert ${FIXTURE} ${WORK_DIR}/out.qqq)
expect_in("${err}" "no format for the extension of" "unknown extension")
tool(2 out err convert ${FIXTURE} ${WORK_DIR}/out.glb --format qqq)
expect_in("${err}" "unknown format 'qqq'" "unknown format")
tool(2 out err convert ${WORK_DIR}/shelf.glb ${WORK_DIR}/./shelf.glb)
expect_in("${err}" "is the input file" "same file")
tool(2 out err convert ${FIXTURE})
expect_in("${err}" "usage: vornoxsg convert IN OUT" "no output")
tool(2 out err formats extra)
file(GLOB after RELATIVE ${WORK_DIR} ${WORK_DIR}/* ${WORK_DIR}/.*)
expect_same("${after}" "${before}" "the files after failed conversions")

if(NODE AND EXISTS "${NODE}" AND EXISTS "${VALIDATOR}/package.json")
  execute_process(COMMAND ${NODE} ${VALIDATE} ${VALIDATOR} ${WORK_DIR} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the glTF validator refuses what convert wrote:\n${o}${e}")
  endif()
  message(STATUS "${o}")
else()
  message(STATUS "glTF files not validated here: no Node.js or no validator (import.gltf_valid.* need them)")
endif()
message(STATUS "vornoxsg: convert and formats as expected")
