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
