# Adds one back end built on a system library: its source, its ZAN_HAVE_
# define (the suites learn from it which tests to run) and the library, linked
# into the library and the suites.
function(zan_mmpm_backend source define library)
  target_sources(zan_objects PRIVATE ${source})
  target_compile_definitions(zan_objects PRIVATE ${define}=1)
  target_compile_definitions(zan_internal PUBLIC ${define}=1)
  target_link_libraries(zan_objects PRIVATE ${library})
  target_link_libraries(zan PRIVATE ${library})
  target_link_libraries(zan_internal PUBLIC ${library})
endfunction()

# The ALSA sound output, built when libasound's headers are installed
# (libasound2-dev); without them only the virtual output is built.
find_package(ALSA QUIET)
if(ALSA_FOUND)
  zan_mmpm_backend(${CMAKE_CURRENT_LIST_DIR}/alsa/alsa.cc ZAN_HAVE_ALSA ALSA::ALSA)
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
  zan_mmpm_backend(${CMAKE_CURRENT_LIST_DIR}/cdaudio/libcdio/optical_drive.cc ZAN_HAVE_LIBCDIO
                   PkgConfig::ZAN_LIBCDIO)
  set(ZAN_HAVE_LIBCDIO ON)
  message(STATUS "CD audio: optical drives through libcdio")
else()
  set(ZAN_HAVE_LIBCDIO OFF)
  message(STATUS "CD audio: libcdio not found, disc images and empty drives only")
endif()
