# Installation: the libraries, the public headers, a pkg-config file and a
# CMake package giving ZAN::zan (the shared library when it is built) and
# ZAN::zan_static. Two components, which are also the two Debian packages:
# runtime (libzan.so.1) and development (everything a program is built with).
include(CMakePackageConfigHelpers)

install(TARGETS zan EXPORT ZANTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
if(TARGET zan_static)
  install(TARGETS zan_static EXPORT ZANTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zan
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h")

set(ZAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZAN)
install(EXPORT ZANTargets NAMESPACE ZAN:: DESTINATION ${ZAN_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZANConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZANConfig.cmake INSTALL_DESTINATION ${ZAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZANConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZANConfig.cmake ${PROJECT_BINARY_DIR}/ZANConfigVersion.cmake
  DESTINATION ${ZAN_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so an install made
# with `cmake --install --prefix DIR` works from DIR without reconfiguring.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _zan_pc_up "/zanroot/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/zanroot")
  string(REGEX REPLACE "/$" "" _zan_pc_up "${_zan_pc_up}")
  set(ZAN_PC_PREFIX "\${pcfiledir}/${_zan_pc_up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zan.pc.in ${PROJECT_BINARY_DIR}/zan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

include(cmake/ZanPackage.cmake)
