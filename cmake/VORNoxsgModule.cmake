# Packaging shared by the optional modules: the library's headers (public ones in
# protectedinterfaces/, its own in src/) and its <TARGET>_BUILDING definition, which its export
# macro reads, the file properties as the core's (hidden symbols, version, the installed library
# finding its neighbours by $ORIGIN), its export set beside the core's package and its
# pkg-config file.
#   vornoxsg_package_module(<target> <component> <export set> <pkg-config name>)
# The pkg-config file is configured from <pkg-config name>.pc.in in the calling directory.
function(vornoxsg_package_module target component export_set pc_name)
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/protectedinterfaces>
      $<INSTALL_INTERFACE:${VORNOXSG_INCLUDE_SUBDIR}>
    PRIVATE src)
  string(TOUPPER "${target}_BUILDING" building)
  target_compile_definitions(${target} PRIVATE ${building})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${component}
    INSTALL_RPATH "$ORIGIN"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  add_library(VORNoxsg::${component} ALIAS ${target})

  install(TARGETS ${target} EXPORT ${export_set}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${VORNOXSG_INCLUDE_SUBDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/protectedinterfaces/
    DESTINATION ${VORNOXSG_INCLUDE_SUBDIR} FILES_MATCHING PATTERN "*.h")
  install(EXPORT ${export_set} NAMESPACE VORNoxsg:: DESTINATION ${VORNOXSG_CMAKE_DIR})

  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${pc_name}.pc.in ${PROJECT_BINARY_DIR}/${pc_name}.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc_name}.pc DESTINATION ${VORNOXSG_PC_DIR})
endfunction()
