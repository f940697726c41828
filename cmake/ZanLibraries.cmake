# The shared and the static library over zan_objects, and what their clients
# must link besides them.
#
# A back end that links a system library into zan privately makes it a
# dependency of the static library's clients too. zan_share_private_dependencies()
# (called once every back end is in) passes zan's libraries on to zan_static and
# describes them for zan.pc (Requires.private, Libs.private) and for the CMake
# package (the find_dependency calls that make the imported targets exist).
# pkg_check_modules targets (PkgConfig::NAME) and plain library names describe
# themselves; any other imported target needs one line beside its link:
#
#   zan_private_dependency(Foo::Foo PKGCONFIG foo FIND "find_dependency(Foo)")

# Records how a client finds an imported target: the pkg-config modules that
# provide it and the CMake code that defines it in a client's project.
function(zan_private_dependency target)
  cmake_parse_arguments(PARSE_ARGV 1 dep "" "FIND" "PKGCONFIG")
  set_property(GLOBAL PROPERTY ZAN_DEPENDENCY_PC_${target} "${dep_PKGCONFIG}")
  set_property(GLOBAL PROPERTY ZAN_DEPENDENCY_FIND_${target} "${dep_FIND}")
endfunction()

zan_private_dependency(X11::X11 PKGCONFIG x11 FIND "find_dependency(X11)")
zan_private_dependency(X11::Xext PKGCONFIG xext FIND "find_dependency(X11)")
zan_private_dependency(ALSA::ALSA PKGCONFIG alsa FIND "find_dependency(ALSA)")
zan_private_dependency(Threads::Threads FIND "find_dependency(Threads)")

# Inline variables would otherwise be GNU-unique symbols, which no tool can make
# local to libzan.a (and which keep a dlopen'ed libzan.so from unloading).
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-gnu-unique ZAN_HAVE_NO_GNU_UNIQUE)
if(ZAN_HAVE_NO_GNU_UNIQUE)
  target_compile_options(zan_objects PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()

# libzan.so.1 exports only the ZAN_ functions of the version script.
function(zan_add_shared_library name)
  add_library(${name} SHARED $<TARGET_OBJECTS:zan_objects>)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME zan
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/zan.map)
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/zan.map"
    "LINKER:--no-undefined")
  target_link_libraries(${name} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

# A static archive cannot hide a name the way the version script does, so
# libzan.a holds one object: every object of the library joined by a relocatable
# link, then every symbol but the exported ZAN_ functions made local. A client's
# own video_drivers or BlitCopy cannot meet ours. Section groups are dissolved
# first, so that no client's copy of an inline function can replace the one our
# now-local references point into.
find_program(ZAN_LD NAMES ld.bfd ld DOC "GNU ld, for the relocatable link of libzan.a")
find_program(ZAN_OBJCOPY NAMES objcopy DOC "objcopy, for hiding libzan.a's internal names")
mark_as_advanced(ZAN_LD ZAN_OBJCOPY)
function(zan_add_static_library name)
  if(NOT ZAN_LD OR NOT ZAN_OBJCOPY)
    message(FATAL_ERROR "The static library needs GNU ld and objcopy (binutils); "
                        "or configure with -DZAN_BUILD_STATIC=OFF")
  endif()
  set(joined ${PROJECT_BINARY_DIR}/zan_static.o)
  add_custom_command(OUTPUT ${joined}
    COMMAND ${ZAN_LD} -r --force-group-allocation -o ${joined}.all "$<TARGET_OBJECTS:zan_objects>"
    COMMAND ${ZAN_OBJCOPY} --localize-hidden --wildcard "--keep-global-symbol=ZAN_*" ${joined}.all ${joined}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${joined}.all
    DEPENDS "$<TARGET_OBJECTS:zan_objects>"
    COMMENT "Joining the library's objects for libzan.a"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_library(${name} STATIC ${joined})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME zan EXPORT_NAME zan_static LINKER_LANGUAGE CXX)
  # A C client links with the C compiler, which knows nothing of the C++ run time.
  set(runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  list(REMOVE_ITEM runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
  target_link_libraries(${name} PRIVATE Threads::Threads ${CMAKE_DL_LIBS} ${runtime})
endfunction()

if(ZAN_BUILD_SHARED)
  zan_add_shared_library(zan)
  if(ZAN_BUILD_STATIC)
    zan_add_static_library(zan_static)
  endif()
else()
  zan_add_static_library(zan)
endif()
add_library(ZAN::zan ALIAS zan)
foreach(target zan zan_static)
  if(TARGET ${target})
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  endif()
endforeach()

# Sets ZAN_PC_REQUIRES_PRIVATE, ZAN_PC_LIBS_PRIVATE and ZAN_CONFIG_DEPENDENCIES
# from what zan links, and gives zan_static the same libraries.
function(zan_share_private_dependencies)
  get_target_property(libs zan LINK_LIBRARIES)
  if(TARGET zan_static)
    get_target_property(static_libs zan_static LINK_LIBRARIES)
    list(REMOVE_ITEM libs ${static_libs})
    target_link_libraries(zan_static PRIVATE ${libs})
    set(libs ${static_libs} ${libs})
  endif()
  set(requires "")
  set(flags "")
  set(find "")
  foreach(lib IN LISTS libs)
    if(lib STREQUAL "Threads::Threads")
      list(APPEND flags "${CMAKE_THREAD_LIBS_INIT}")
    elseif(lib MATCHES "^PkgConfig::(.+)$")
      set(prefix ${CMAKE_MATCH_1})
      set(module ${${prefix}_MODULE_NAME})
      if(NOT module)
        message(FATAL_ERROR "${lib}: no module name recorded; describe it with zan_private_dependency()")
      endif()
      list(APPEND requires ${module})
      list(APPEND find "find_dependency(PkgConfig)"
        "if(NOT TARGET ${lib})\n  pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${module})\nendif()")
      continue()
    elseif(lib MATCHES "::")
      get_property(described GLOBAL PROPERTY ZAN_DEPENDENCY_FIND_${lib} SET)
      if(NOT described)
        message(FATAL_ERROR "zan links ${lib}, which libzan.a's clients cannot find: describe it with "
                            "zan_private_dependency(${lib} PKGCONFIG <module> FIND <cmake code>)")
      endif()
      get_property(modules GLOBAL PROPERTY ZAN_DEPENDENCY_PC_${lib})
      list(APPEND requires ${modules})
    elseif(IS_ABSOLUTE "${lib}" OR lib MATCHES "^-")
      list(APPEND flags "${lib}")
    else()
      list(APPEND flags "-l${lib}")
    endif()
    get_property(code GLOBAL PROPERTY ZAN_DEPENDENCY_FIND_${lib})
    list(APPEND find ${code})
  endforeach()
  set(runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  list(REMOVE_ITEM runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
  list(TRANSFORM runtime PREPEND "-l")
  list(APPEND flags ${runtime})
  foreach(var requires flags find)
    list(REMOVE_DUPLICATES ${var})
  endforeach()
  list(JOIN requires " " requires)
  list(JOIN flags " " flags)
  list(JOIN find "\n" find)
  set(ZAN_PC_REQUIRES_PRIVATE "${requires}" PARENT_SCOPE)
  set(ZAN_PC_LIBS_PRIVATE "${flags}" PARENT_SCOPE)
  set(ZAN_CONFIG_DEPENDENCIES "${find}" PARENT_SCOPE)
endfunction()
