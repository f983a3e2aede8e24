# What `cmake --install` puts under the prefix (GNU layout):
#   bin/                      the programs of EP_PROGRAMS
#   lib/libellipse_pairs.a    the in-memory library: ellipse_pairs and every layer under it
#                             (libellipse_pairs.so with BUILD_SHARED_LIBS)
#   lib/libellipse_pairs_io.a the file interface, over the image libraries (or .so)
#   include/ellipse_pairs/    their public headers (they include only the standard library)
#   lib/cmake/ellipse_pairs/  the CMake package: find_package(ellipse_pairs) gives the
#                             target ellipse_pairs::ellipse_pairs, and with COMPONENTS io
#                             ellipse_pairs::io
#   lib/pkgconfig/            ellipse_pairs.pc, ellipse_pairs_io.pc
#   share/man/man1, man3      the manual pages of the programs and of the library
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Two installed libraries, each of the layers' objects it is made of:
#   ellipse_pairs     the in-memory interface: ellipse_pairs (edges, votes),
#                     ep_finder (find_ellipses) and every layer under them;
#                     no image library
#   ellipse_pairs_io  the file interface (image_files.h) over image_io, with
#                     libnetpbm, libpng, libjpeg, libtiff and libwebp; it links
#                     ellipse_pairs
# Static archives, or shared objects with BUILD_SHARED_LIBS.
set(ep_core_headers include/ellipse_pairs/ellipse_pairs.h include/ellipse_pairs/types.h
    include/ellipse_pairs/find_ellipses.h)
set(ep_io_headers include/ellipse_pairs/image_files.h)
if(BUILD_SHARED_LIBS)
  set(ep_library_type SHARED)
else()
  set(ep_library_type STATIC)
endif()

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

# Walks the link dependencies of ROOTS, leaving out the targets in SKIP
# (another installed library's). Static library targets of this project go
# into <prefix>_bundled (their objects make the installed library);
# everything else they link (imported targets such as PNG::PNG, library files
# found by find_library, plain flags) into <prefix>_external, the link
# dependencies a consumer needs; interface targets contribute their own link
# dependencies and link options (<prefix>_link_options), not their compile
# flags.
function(ep_walk prefix)
  cmake_parse_arguments(arg "" "" "ROOTS;SKIP" ${ARGN})
  set(bundled "")
  set(external "")
  set(link_options "")
  set(visited ${arg_SKIP})
  set(queue ${arg_ROOTS})
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
    endif()
    if(item IN_LIST visited)
      continue()
    endif()
    list(APPEND visited ${item})
    # An imported target is seen only in the folder that found its package:
    # find the same package here, as a consumer's find_dependency will.
    if(NOT TARGET ${item} AND item MATCHES "^([A-Za-z0-9_]+)::")
      find_package(${CMAKE_MATCH_1} QUIET)
    endif()
    if(NOT TARGET ${item})
      list(APPEND external ${item})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    if(imported)
      list(APPEND external ${item})
    elseif(type STREQUAL "STATIC_LIBRARY")
      list(APPEND bundled ${item})
      ep_append_property(queue ${item} LINK_LIBRARIES)
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      ep_append_property(queue ${item} INTERFACE_LINK_LIBRARIES)
      ep_append_property(link_options ${item} INTERFACE_LINK_OPTIONS)
    else()
      message(FATAL_ERROR "install: ${item} (a ${type}) cannot go into an installed library")
    endif()
  endwhile()
  set(${prefix}_bundled ${bundled} PARENT_SCOPE)
  set(${prefix}_external ${external} PARENT_SCOPE)
  set(${prefix}_link_options ${link_options} PARENT_SCOPE)
endfunction()

# The installed library TARGET (file name OUTPUT, exported as
# ellipse_pairs::EXPORT) of the objects of BUNDLED, with HEADERS. Its link
# interface names each outside library of EXTERNAL the way a consumer's
# build can find it: an imported target through the package of the same name
# (find_dependency, gathered in <TARGET>_dependencies), a library file by its
# name (-lnetpbm), on the consumer's own search path. A shared library links
# them privately: its consumers need none of them to build.
function(ep_installed_library target)
  cmake_parse_arguments(arg "" "OUTPUT;EXPORT" "BUNDLED;EXTERNAL;LINK_OPTIONS;HEADERS;LINKS" ${ARGN})
  set(objects "")
  foreach(bundled IN LISTS arg_BUNDLED)
    list(APPEND objects $<TARGET_OBJECTS:${bundled}>)
  endforeach()
  add_library(${target} ${ep_library_type} ${objects})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT} EXPORT_NAME ${arg_EXPORT}
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/package
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/package
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/include
                 FILES ${arg_HEADERS})
  target_compile_features(${target} INTERFACE cxx_std_20)
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
  if(BUILD_SHARED_LIBS)
    set(scope PRIVATE)
    target_link_options(${target} PRIVATE ${arg_LINK_OPTIONS})
  else()
    set(scope INTERFACE)
    target_link_options(${target} INTERFACE ${arg_LINK_OPTIONS})
  endif()
  set(dependencies "")
  foreach(item IN LISTS arg_EXTERNAL)
    if(TARGET ${item})
      string(REGEX REPLACE "::.*" "" package ${item})
      string(APPEND dependencies "find_dependency(${package})\n")
      target_link_libraries(${target} ${scope} ${item})
    elseif(IS_ABSOLUTE ${item})
      ep_library_name(name ${item})
      target_link_libraries(${target} ${scope} ${name})
    else()
      target_link_libraries(${target} ${scope} ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dependencies)
  if(BUILD_SHARED_LIBS)
    set(dependencies "")
  endif()
  set(${target}_dependencies "${dependencies}" PARENT_SCOPE)
endfunction()

# The outside libraries of EXTERNAL as linker flags for a pkg-config file,
# into `out`: each imported target becomes its library file's -l name,
# followed by what it links in turn.
function(ep_pc_flags out)
  set(queue ${ARGN})
  set(visited "")
  set(flags "")
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item IN_LIST visited)
      continue()
    endif()
    list(APPEND visited ${item})
    if(item MATCHES "\\$<")
      message(WARNING "install: the link item ${item} is left out of the pkg-config file")
    elseif(TARGET ${item})
      get_target_property(location ${item} IMPORTED_LOCATION)
      foreach(config RELEASE RELWITHDEBINFO NOCONFIG DEBUG)
        if(NOT location)
          get_target_property(location ${item} IMPORTED_LOCATION_${config})
        endif()
      endforeach()
      if(location)
        list(APPEND queue ${location})
      endif()
      ep_append_property(queue ${item} INTERFACE_LINK_LIBRARIES)
    elseif(IS_ABSOLUTE ${item})
      ep_library_name(name ${item})
      list(APPEND flags -l${name})
    elseif(item MATCHES "^-")
      list(APPEND flags ${item})
    else()
      list(APPEND flags -l${item})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES flags)
  list(JOIN flags " " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

ep_walk(ep_core ROOTS ellipse_pairs ep_finder)
ep_installed_library(ep_package OUTPUT ellipse_pairs EXPORT ellipse_pairs
  BUNDLED ${ep_core_bundled} EXTERNAL ${ep_core_external} LINK_OPTIONS ${ep_core_link_options}
  HEADERS ${ep_core_headers})
target_sources(ep_package PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_BINARY_DIR}/include
               FILES ${PROJECT_BINARY_DIR}/include/ellipse_pairs/version.h)
ep_walk(ep_io ROOTS ellipse_pairs_io SKIP ${ep_core_bundled} ep_flags)
ep_installed_library(ep_package_io OUTPUT ellipse_pairs_io EXPORT io
  BUNDLED ${ep_io_bundled} EXTERNAL ${ep_io_external} HEADERS ${ep_io_headers} LINKS ep_package)

install(TARGETS ep_package EXPORT ellipse_pairs_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ep_package_io EXPORT ellipse_pairs_io_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(ep_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ellipse_pairs)
install(EXPORT ellipse_pairs_targets NAMESPACE ellipse_pairs:: FILE ellipse_pairs-targets.cmake
        DESTINATION ${ep_cmake_dir})
install(EXPORT ellipse_pairs_io_targets NAMESPACE ellipse_pairs:: FILE ellipse_pairs-io-targets.cmake
        DESTINATION ${ep_cmake_dir})
set(EP_CONFIG_DEPENDENCIES "${ep_package_dependencies}")
set(EP_IO_DEPENDENCIES "${ep_package_io_dependencies}")
configure_package_config_file(cmake/ellipse_pairs-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/ellipse_pairs-config.cmake INSTALL_DESTINATION ${ep_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/ellipse_pairs-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/ellipse_pairs-config.cmake
              ${PROJECT_BINARY_DIR}/package/ellipse_pairs-config-version.cmake
        DESTINATION ${ep_cmake_dir})

# The pkg-config files find the prefix from their own place, so that they
# stay right under `cmake --install --prefix DIR` and when the installed tree
# is moved. A static library's outside libraries go on its Libs line, a
# shared one's on Libs.private.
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
if(BUILD_SHARED_LIBS)
  set(EP_PC_KIND shared)
  set(ep_pc_field Libs.private)
else()
  set(EP_PC_KIND static)
  set(ep_pc_field Libs)
endif()
foreach(pc core io)
  ep_pc_flags(flags ${ep_${pc}_external})
  if(pc STREQUAL core)
    list(JOIN ep_core_link_options " " options)
    string(STRIP "${flags} ${options}" flags)
  endif()
  if(BUILD_SHARED_LIBS)
    set(EP_PC_${pc}_LIBS "")
    set(EP_PC_${pc}_PRIVATE "Libs.private: ${flags}")
  else()
    set(EP_PC_${pc}_LIBS "${flags}")
    set(EP_PC_${pc}_PRIVATE "")
  endif()
endforeach()
configure_file(cmake/ellipse_pairs.pc.in ${PROJECT_BINARY_DIR}/package/ellipse_pairs.pc @ONLY)
configure_file(cmake/ellipse_pairs_io.pc.in ${PROJECT_BINARY_DIR}/package/ellipse_pairs_io.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/ellipse_pairs.pc
              ${PROJECT_BINARY_DIR}/package/ellipse_pairs_io.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The programs, each with its manual page; the pages carry the version.
foreach(program IN LISTS EP_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(man/man1/${program}.1 ${PROJECT_BINARY_DIR}/man/man1/${program}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/man1/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(man/man3/ellipse_pairs.3 ${PROJECT_BINARY_DIR}/man/man3/ellipse_pairs.3 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/man3/ellipse_pairs.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
