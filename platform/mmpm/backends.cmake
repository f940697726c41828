# The ALSA sound output, built when libasound's headers are installed
# (libasound2-dev); without them only the virtual output is built.
find_package(ALSA QUIET)
if(ALSA_FOUND)
  target_sources(zan_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/alsa/alsa.cc)
  target_compile_definitions(zan_objects PRIVATE ZAN_HAVE_ALSA=1)
  # The suites learn from it whether to run the ALSA tests.
  target_compile_definitions(zan_internal PUBLIC ZAN_HAVE_ALSA=1)
  target_include_directories(zan_objects PRIVATE ${ALSA_INCLUDE_DIRS})
  target_link_libraries(zan PRIVATE ALSA::ALSA)
  target_link_libraries(zan_internal PUBLIC ALSA::ALSA)
  set(ZAN_HAVE_ALSA ON)
  message(STATUS "Sound: ALSA back end")
else()
  set(ZAN_HAVE_ALSA OFF)
  message(STATUS "Sound: ALSA not found, building the virtual sound output only")
endif()

# Linux optical drives for the CD audio devices, through libcdio when its
# headers are installed (libcdio-dev); without it the CD audio devices are the
# disc images and empty drives MMPM_CDROM_DRIVES lists, and no others.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ZAN_LIBCDIO QUIET IMPORTED_TARGET GLOBAL libcdio)
endif()
if(ZAN_LIBCDIO_FOUND)
  target_sources(zan_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cdaudio/libcdio/optical_drive.cc)
  target_compile_definitions(zan_objects PRIVATE ZAN_HAVE_LIBCDIO=1)
  target_compile_definitions(zan_internal PUBLIC ZAN_HAVE_LIBCDIO=1)
  target_link_libraries(zan_objects PRIVATE PkgConfig::ZAN_LIBCDIO)
  target_link_libraries(zan PRIVATE PkgConfig::ZAN_LIBCDIO)
  target_link_libraries(zan_internal PUBLIC PkgConfig::ZAN_LIBCDIO)
  set(ZAN_HAVE_LIBCDIO ON)
  message(STATUS "CD audio: optical drives through libcdio")
else()
  set(ZAN_HAVE_LIBCDIO OFF)
  message(STATUS "CD audio: libcdio not found, disc images and empty drives only")
endif()
