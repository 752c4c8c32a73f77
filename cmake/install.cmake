# What `cmake --install` puts under a prefix: the public headers, the server library and the
# client library with the test harness, the programs, a CMake package (rtserver::server,
# rtserver::client), pkg-config files, and the guide, the reference and the example under
# share/doc/rtserver. Nothing in the package names the prefix: an unpacked archive can be
# moved. The web gateway (rtweb and its page under share/rtserver/rtweb-page) is installed
# by web/CMakeLists.txt beside its targets, where the build has it; it is a program, so
# nothing of it is exported.
#
# Each rule names the component of the role it serves (RT_COMPONENT_*, the root
# CMakeLists.txt), one Debian package each (cmake/packaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RT_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rtserver)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rtserver
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${RT_COMPONENT_KIT})

install(TARGETS rtcore rtclient EXPORT rtserverTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${RT_COMPONENT_KIT})
install(TARGETS rtserver rtfaults RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT ${RT_COMPONENT_SERVER})

if(WIN32)
  set(RT_FOR_WINDOWS ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(RT_TOOLCHAIN_NAME mingw-i686.cmake)
  else()
    set(RT_TOOLCHAIN_NAME mingw-x86_64.cmake)
  endif()
else()
  set(RT_FOR_WINDOWS OFF)
endif()
install(EXPORT rtserverTargets NAMESPACE rtserver:: DESTINATION ${RT_PACKAGE_DIR}
  COMPONENT ${RT_COMPONENT_KIT})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rtserverConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rtserverConfig.cmake
  INSTALL_DESTINATION ${RT_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_DATADIR)
# Before 1.0 a minor version may break what the one before offered.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(rt_compatibility SameMinorVersion)
else()
  set(rt_compatibility SameMajorVersion)
endif()
# The version file also refuses a package built for another pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rtserverConfigVersion.cmake
  COMPATIBILITY ${rt_compatibility})
install(FILES
  ${PROJECT_BINARY_DIR}/rtserverConfig.cmake
  ${PROJECT_BINARY_DIR}/rtserverConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/rtserver_application.cmake
  DESTINATION ${RT_PACKAGE_DIR} COMPONENT ${RT_COMPONENT_KIT})

# The MinGW toolchain files: an application is built with the same flags (the 32-bit
# unwinder needs them in every function an exception passes) and the static runtime.
if(WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake ${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64.cmake
    DESTINATION ${CMAKE_INSTALL_DATADIR}/rtserver COMPONENT ${RT_COMPONENT_KIT})
endif()

# pkg-config files, their prefix found from their own folder.
set(rt_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH rt_pc_to_prefix /${rt_pc_dir} /)
string(REGEX REPLACE "/$" "" rt_pc_to_prefix "${rt_pc_to_prefix}")
set(RT_PC_PREFIX "\${pcfiledir}/${rt_pc_to_prefix}")
# The Windows definitions and system libraries, as the exported target carries them.
set(RT_PC_CFLAGS "-I\${includedir}")
set(RT_PC_LIBS "-L\${libdir} -lrtserver")
if(WIN32)
  get_target_property(rt_definitions rtcore INTERFACE_COMPILE_DEFINITIONS)
  foreach(definition ${rt_definitions})
    string(APPEND RT_PC_CFLAGS " -D${definition}")
  endforeach()
  get_target_property(rt_system_libraries rtcore INTERFACE_LINK_LIBRARIES)
  foreach(library ${rt_system_libraries})
    string(APPEND RT_PC_LIBS " -l${library}")
  endforeach()
endif()
# The client library is static: where it speaks TLS, its users link OpenSSL too.
if(RT_CLIENT_TLS)
  set(RT_PC_CLIENT_REQUIRES ", openssl")
else()
  set(RT_PC_CLIENT_REQUIRES "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/rtserver.pc.in ${PROJECT_BINARY_DIR}/rtserver.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rtclient.pc.in ${PROJECT_BINARY_DIR}/rtclient.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rtserver.pc ${PROJECT_BINARY_DIR}/rtclient.pc
  DESTINATION ${rt_pc_dir} COMPONENT ${RT_COMPONENT_KIT})

# The guide, the reference's source and the example, in the folders they have here, so that
# the guide's links to the example hold where they are installed; the reference built from
# the headers (tools/build-reference.sh) beside them when the build is told where it is.
set(RT_REFERENCE_HTML "" CACHE PATH
  "A reference built by tools/build-reference.sh (its html folder), installed with the kit (none: not installed)")
install(FILES ${PROJECT_SOURCE_DIR}/docs/first-application.md ${PROJECT_SOURCE_DIR}/docs/reference.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT ${RT_COMPONENT_KIT})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/contact_form
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT ${RT_COMPONENT_KIT})
# A reference removed since the build was configured is left out (with a warning): the
# build goes on.
if(RT_REFERENCE_HTML)
  if(NOT EXISTS ${RT_REFERENCE_HTML}/index.html)
    message(WARNING "RT_REFERENCE_HTML: no index.html in ${RT_REFERENCE_HTML} (tools/build-reference.sh builds it): the kit holds no reference")
  endif()
  install(DIRECTORY ${RT_REFERENCE_HTML}/
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference COMPONENT ${RT_COMPONENT_KIT} OPTIONAL)
endif()
