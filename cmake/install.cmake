# What `cmake --install` puts under the prefix (GNU layout):
#   bin/                      the programs of EP_PROGRAMS
#   lib/libellipse_pairs.a    the library: ellipse_pairs and every layer under it, one archive
#   include/ellipse_pairs/    its public headers (they include only the standard library)
#   lib/cmake/ellipse_pairs/  the CMake package: find_package(ellipse_pairs) gives the
#                             target ellipse_pairs::ellipse_pairs
#   lib/pkgconfig/            ellipse_pairs.pc
#   share/man/man1, man3      the manual pages of the programs and of the library
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public interface, and the layers it is made of: find_ellipses lives in
# ep_finder, the edges and the votes in ellipse_pairs.
set(ep_public_headers include/ellipse_pairs/ellipse_pairs.h include/ellipse_pairs/types.h
    include/ellipse_pairs/find_ellipses.h)
set(ep_public_roots ellipse_pairs ep_finder)

# Appends the value of a target's property to the list `out`, when it is set.
function(ep_append_property out target property)
  get_target_property(value ${target} ${property})
  if(value)
    set(${out} ${${out}} ${value} PARENT_SCOPE)
  endif()
endfunction()

# The name a linker finds a library file by: /usr/lib/libnetpbm.so gives netpbm.
function(ep_library_name out path)
  get_filename_component(name ${path} NAME_WE)
  string(REGEX REPLACE "^lib" "" name ${name})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Walks the link dependencies of the roots. Static library targets of this
# project go into ep_bundled (their objects make the installed archive);
# everything else they link (imported targets such as PNG::PNG, library files
# found by find_library, plain flags) goes into ep_external, the link
# dependencies a consumer needs; interface targets contribute their own link
# dependencies and link options (ep_link_options), not their compile flags.
set(ep_bundled "")
set(ep_external "")
set(ep_link_options "")
set(ep_visited "")
set(ep_queue ${ep_public_roots})
while(ep_queue)
  list(POP_FRONT ep_queue item)
  if(TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
  endif()
  if(item IN_LIST ep_visited)
    continue()
  endif()
  list(APPEND ep_visited ${item})
  # An imported target is seen only in the folder that found its package:
  # find the same package here, as a consumer's find_dependency will.
  if(NOT TARGET ${item} AND item MATCHES "^([A-Za-z0-9_]+)::")
    find_package(${CMAKE_MATCH_1} QUIET)
  endif()
  if(NOT TARGET ${item})
    list(APPEND ep_external ${item})
    continue()
  endif()
  get_target_property(imported ${item} IMPORTED)
  get_target_property(type ${item} TYPE)
  if(imported)
    list(APPEND ep_external ${item})
  elseif(type STREQUAL "STATIC_LIBRARY")
    list(APPEND ep_bundled ${item})
    ep_append_property(ep_queue ${item} LINK_LIBRARIES)
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    ep_append_property(ep_queue ${item} INTERFACE_LINK_LIBRARIES)
    ep_append_property(ep_link_options ${item} INTERFACE_LINK_OPTIONS)
  else()
    message(FATAL_ERROR "install: ${item} (a ${type}) cannot go into the static ellipse_pairs archive")
  endif()
endwhile()

# The installed library. Its link interface names each outside library the
# way a consumer's build can find it: an imported target through the package
# of the same name (find_dependency in the package configuration), a library
# file by its name (-lnetpbm), on the consumer's own search path.
set(ep_bundle_objects "")
foreach(target IN LISTS ep_bundled)
  list(APPEND ep_bundle_objects $<TARGET_OBJECTS:${target}>)
endforeach()
add_library(ep_package STATIC ${ep_bundle_objects})
set_target_properties(ep_package PROPERTIES
  OUTPUT_NAME ellipse_pairs EXPORT_NAME ellipse_pairs
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/package)
target_sources(ep_package PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/include
               FILES ${ep_public_headers})
target_compile_features(ep_package INTERFACE cxx_std_20)
target_link_options(ep_package INTERFACE ${ep_link_options})

set(ep_config_dependencies "")
set(ep_pc_libs "")
foreach(item IN LISTS ep_external)
  if(TARGET ${item})
    string(REGEX REPLACE "::.*" "" package ${item})
    string(APPEND ep_config_dependencies "find_dependency(${package})\n")
    target_link_libraries(ep_package INTERFACE ${item})
  elseif(IS_ABSOLUTE ${item})
    ep_library_name(name ${item})
    target_link_libraries(ep_package INTERFACE ${name})
  else()
    target_link_libraries(ep_package INTERFACE ${item})
  endif()
endforeach()
list(REMOVE_DUPLICATES ep_config_dependencies)

# The same dependencies as linker flags for the pkg-config file: each
# imported target becomes its library file's -l name, followed by what it
# links in turn.
set(ep_pc_queue ${ep_external})
set(ep_pc_visited "")
while(ep_pc_queue)
  list(POP_FRONT ep_pc_queue item)
  if(item IN_LIST ep_pc_visited)
    continue()
  endif()
  list(APPEND ep_pc_visited ${item})
  if(item MATCHES "\\$<")
    message(WARNING "install: the link item ${item} is left out of ellipse_pairs.pc")
  elseif(TARGET ${item})
    get_target_property(location ${item} IMPORTED_LOCATION)
    foreach(config RELEASE RELWITHDEBINFO NOCONFIG DEBUG)
      if(NOT location)
        get_target_property(location ${item} IMPORTED_LOCATION_${config})
      endif()
    endforeach()
    if(location)
      list(APPEND ep_pc_queue ${location})
    endif()
    ep_append_property(ep_pc_queue ${item} INTERFACE_LINK_LIBRARIES)
  elseif(IS_ABSOLUTE ${item})
    ep_library_name(name ${item})
    list(APPEND ep_pc_libs -l${name})
  elseif(item MATCHES "^-")
    list(APPEND ep_pc_libs ${item})
  else()
    list(APPEND ep_pc_libs -l${item})
  endif()
endwhile()
list(REMOVE_DUPLICATES ep_pc_libs)
list(APPEND ep_pc_libs ${ep_link_options})
list(JOIN ep_pc_libs " " EP_PC_LIBS)

install(TARGETS ep_package EXPORT ellipse_pairs_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(ep_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ellipse_pairs)
install(EXPORT ellipse_pairs_targets NAMESPACE ellipse_pairs:: FILE ellipse_pairs-targets.cmake
        DESTINATION ${ep_cmake_dir})
set(EP_CONFIG_DEPENDENCIES "${ep_config_dependencies}")
configure_package_config_file(cmake/ellipse_pairs-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/ellipse_pairs-config.cmake INSTALL_DESTINATION ${ep_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/ellipse_pairs-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/ellipse_pairs-config.cmake
              ${PROJECT_BINARY_DIR}/package/ellipse_pairs-config-version.cmake
        DESTINATION ${ep_cmake_dir})

# The pkg-config file finds the prefix from its own place, so that it stays
# right under `cmake --install --prefix DIR` and when the installed tree is
# moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(EP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(EP_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  string(REGEX REPLACE "[^/]+" ".." up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(EP_PC_PREFIX "\${pcfiledir}/${up}")
  set(EP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(EP_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(EP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/ellipse_pairs.pc.in ${PROJECT_BINARY_DIR}/package/ellipse_pairs.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/ellipse_pairs.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The programs, each with its manual page; the pages carry the version.
foreach(program IN LISTS EP_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(man/man1/${program}.1 ${PROJECT_BINARY_DIR}/man/man1/${program}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/man1/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(man/man3/ellipse_pairs.3 ${PROJECT_BINARY_DIR}/man/man3/ellipse_pairs.3 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/man3/ellipse_pairs.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
