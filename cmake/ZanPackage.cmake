# Debian binary packages from the install components (`make package`):
#   libzan1     the shared library (runtime), its dependencies computed by
#               dpkg-shlibdeps from what libzan.so.1 links
#   libzan-dev  headers, libzan.a, zan.pc and the CMake package (development),
#               depending on libzan1 of the same version and on the -dev
#               packages that hold the .pc files zan.pc requires
# Both install under /usr; the programs are demonstrations and stay out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multimedia library: display, surfaces, events, sound, CD audio")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(ZAN_PACKAGE_MAINTAINER "ZAN developers <zan@localhost>" CACHE STRING "The Maintainer field of the packages")
set(CPACK_PACKAGE_CONTACT "${ZAN_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The shared library goes without its debugging sections, as Debian's do.
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzan${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "ZAN gives C and C++ programs a display and pixel surfaces with blitters, one event\nqueue, sound, CD audio, threads, locks, timers and BMP and WAVE loading.\nThis package holds the shared library.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file, as for any Debian shared library (only libzan1 has one to describe).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzan-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "The development files of ZAN: its headers, the static library libzan.a, the\npkg-config file zan.pc and the CMake package (find_package(ZAN)).")

# pkg-config and the CMake package read the .pc files of Requires.private, so
# the -dev package needs the packages that hold them: asked of dpkg.
set(dev_depends "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
find_program(ZAN_DPKG_QUERY dpkg-query)
find_program(ZAN_PKG_CONFIG pkg-config)
mark_as_advanced(ZAN_DPKG_QUERY ZAN_PKG_CONFIG)
string(REPLACE " " ";" modules "${ZAN_PC_REQUIRES_PRIVATE}")
foreach(module IN LISTS modules)
  if(NOT ZAN_DPKG_QUERY OR NOT ZAN_PKG_CONFIG)
    message(WARNING "Packages: without dpkg-query and pkg-config, libzan-dev cannot name the package of ${module}.pc")
    break()
  endif()
  execute_process(COMMAND ${ZAN_PKG_CONFIG} --variable=pcfiledir ${module} OUTPUT_VARIABLE pc_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ${ZAN_DPKG_QUERY} -S ${pc_dir}/${module}.pc OUTPUT_VARIABLE owner
      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  endif()
  if(failed)
    message(WARNING "Packages: no Debian package holds ${module}.pc; libzan-dev will not depend on it")
    continue()
  endif()
  string(REGEX REPLACE ":.*" "" owner "${owner}")
  string(APPEND dev_depends ", ${owner}")
endforeach()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${dev_depends}")

include(CPack)
