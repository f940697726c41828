# The X11 display back end, built when Xlib and its MIT-SHM extension are
# installed (libx11-dev, libxext-dev); without them only the virtual display is
# built.
find_package(X11 QUIET)
if(X11_FOUND AND X11_Xext_FOUND AND X11_XShm_INCLUDE_PATH)
  target_sources(zan_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/x11/x11.cc)
  target_compile_definitions(zan_objects PRIVATE ZAN_HAVE_X11=1)
  # The suites learn from it whether to run the X11 tests.
  target_compile_definitions(zan_internal PUBLIC ZAN_HAVE_X11=1)
  target_include_directories(zan_objects PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(zan PRIVATE X11::X11 X11::Xext)
  target_link_libraries(zan_internal PUBLIC X11::X11 X11::Xext)
  set(ZAN_HAVE_X11 ON)
  message(STATUS "Display: X11 back end with MIT-SHM")
else()
  set(ZAN_HAVE_X11 OFF)
  message(STATUS "Display: X11 or Xext not found, building the virtual display only")
endif()
