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

# One optional module: its option, what it needs, the configure line that says whether it is
# built and why not, and its component of the installed package.
#   vornoxsg_optional_module(<name> TITLE <what configure calls it> DOC <what it holds>
#     [MODULES <module>...]              other optional modules it builds on
#     [NEEDS <variable> <what> ...]      pairs: a variable that is true when a requirement is
#                                        found, and how the requirement is named when it is not
#     [SAYS <text>]                      what the configure line adds when the module is on
#     [COMPONENT <component> TARGETS <file stem> [DEPENDENCIES <package>...] [ALIASES <name>...]])
# The option VORNOXSG_BUILD_<NAME> is on by default when everything the module needs is there;
# set on without it, configure stops and says what is missing. When it is on, the module's
# directory modules/<name> is added. The component enters the package configuration, which
# loads the module's targets file <file stem>.cmake (and first its DEPENDENCIES through
# find_dependency, and the components of the modules it builds on) when a consumer asks for
# the component or for one of its ALIASES.
function(vornoxsg_optional_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TITLE;DOC;SAYS;COMPONENT;TARGETS"
                        "MODULES;NEEDS;DEPENDENCIES;ALIASES")
  string(TOUPPER "${name}" upper)
  set(option VORNOXSG_BUILD_${upper})

  set(off_modules "")
  foreach(module IN LISTS arg_MODULES)
    string(TOUPPER "${module}" module_upper)
    if(NOT VORNOXSG_BUILD_${module_upper})
      list(APPEND off_modules ${module})
    endif()
  endforeach()
  set(missing "")
  set(needs ${arg_NEEDS})
  while(needs)
    list(POP_FRONT needs check what)
    if(NOT ${check})
      list(APPEND missing "${what}")
    endif()
  endwhile()

  set(found ON)
  if(off_modules OR missing)
    set(found OFF)
  endif()
  set(needs_text "")
  if(arg_NEEDS OR arg_MODULES)
    set(needs_text " (needs")
    set(needs ${arg_NEEDS})
    set(names "")
    while(needs)
      list(POP_FRONT needs check what)
      list(APPEND names "${what}")
    endwhile()
    foreach(module IN LISTS arg_MODULES)
      list(APPEND names "the ${module} module")
    endforeach()
    list(JOIN names ", " names)
    set(needs_text " (needs ${names})")
  endif()
  option(${option} "Build the ${arg_TITLE}: ${arg_DOC}${needs_text}" ${found})

  if(${option} AND NOT found)
    set(reasons ${missing})
    foreach(module IN LISTS off_modules)
      list(APPEND reasons "the ${module} module")
    endforeach()
    list(JOIN reasons ", " reasons)
    message(FATAL_ERROR "${option}=ON needs ${reasons}, which is off or not found: "
                        "provide it or set ${option}=OFF")
  endif()

  if(${option})
    set(state "on")
    if(arg_SAYS)
      set(state "on (${arg_SAYS})")
    endif()
  elseif(off_modules)
    list(LENGTH off_modules count)
    list(JOIN off_modules " and " off_text)
    if(count EQUAL 1)
      set(state "off (the ${off_text} module is off)")
    else()
      set(state "off (the ${off_text} modules are off)")
    endif()
  elseif(missing)
    list(JOIN missing ", " missing_text)
    set(state "off (not found: ${missing_text})")
  else()
    set(state "off (${option}=OFF)")
  endif()
  message(STATUS "VORNoxsg ${arg_TITLE}: ${state}")

  if(${option})
    add_subdirectory(${PROJECT_SOURCE_DIR}/modules/${name} ${PROJECT_BINARY_DIR}/modules/${name})
  endif()
  if(arg_COMPONENT)
    # The package configuration's table: every component, built or not; one that is not built
    # has no targets file, and the configuration says so to a consumer that asks for it.
    set_property(GLOBAL APPEND PROPERTY VORNOXSG_COMPONENTS ${arg_COMPONENT})
    set_property(GLOBAL PROPERTY VORNOXSG_COMPONENT_${arg_COMPONENT}_TARGETS ${arg_TARGETS})
    set_property(GLOBAL PROPERTY VORNOXSG_COMPONENT_${arg_COMPONENT}_DEPENDENCIES
                 ${arg_DEPENDENCIES})
    set_property(GLOBAL PROPERTY VORNOXSG_COMPONENT_${arg_COMPONENT}_REQUIRES ${arg_MODULES})
    foreach(alias IN LISTS arg_ALIASES)
      set_property(GLOBAL APPEND PROPERTY VORNOXSG_COMPONENT_ALIASES ${alias} ${arg_COMPONENT})
    endforeach()
  endif()
endfunction()

# The component table of the package configuration, from what vornoxsg_optional_module
# declared, into the variable VORNOXSG_COMPONENT_TABLE: the components in the order they were
# declared (each after those it builds on), each with its targets file, the packages it needs
# and every component below it; then the other names of components.
function(vornoxsg_component_table)
  get_property(components GLOBAL PROPERTY VORNOXSG_COMPONENTS)
  get_property(aliases GLOBAL PROPERTY VORNOXSG_COMPONENT_ALIASES)
  set(table "set(_vornoxsg_components ${components})\n")
  foreach(component IN LISTS components)
    get_property(targets GLOBAL PROPERTY VORNOXSG_COMPONENT_${component}_TARGETS)
    get_property(dependencies GLOBAL PROPERTY VORNOXSG_COMPONENT_${component}_DEPENDENCIES)
    get_property(requires GLOBAL PROPERTY VORNOXSG_COMPONENT_${component}_REQUIRES)
    set(below "")
    foreach(required IN LISTS requires)
      list(APPEND below ${below_${required}} ${required})
    endforeach()
    list(REMOVE_DUPLICATES below)
    set(below_${component} ${below})
    string(APPEND table "set(_vornoxsg_${component}_targets ${targets})\n"
                        "set(_vornoxsg_${component}_dependencies ${dependencies})\n"
                        "set(_vornoxsg_${component}_below ${below})\n")
  endforeach()
  set(names "")
  while(aliases)
    list(POP_FRONT aliases alias component)
    list(APPEND names ${alias})
    string(APPEND table "set(_vornoxsg_alias_${alias} ${component})\n")
  endwhile()
  string(APPEND table "set(_vornoxsg_aliases ${names})\n")
  set(VORNOXSG_COMPONENT_TABLE "${table}" PARENT_SCOPE)
endfunction()
