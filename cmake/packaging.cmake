# Packages of what cmake/install.cmake installs (`cpack` in the build folder). On Linux a
# .deb for each role, depending on what that role runs with:
#   rtserver-dev  the application writer's kit: headers, static libraries, the CMake package,
#                 pkg-config files, the guide, the reference and the example
#   rtserver      the server programs (the demo, the fault-test server) and deploy/'s files
#   rtterminal    the Qt 6 terminal
#   rtweb         the web gateway with its page
# and a .tar.gz of everything; a ZIP of everything of each Windows build, named after its
# architecture (rtserver-0.1.0-win32.zip). The Windows programs need no DLL beside them: the
# toolchain links the runtime statically.
set(CPACK_PACKAGE_NAME rtserver)
set(CPACK_PACKAGE_VENDOR "rtserver maintainers")
set(CPACK_PACKAGE_CONTACT "rtserver maintainers <maintainers@users.noreply.c-seed-c4af62a4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "The server library (headers, librtserver.a and a CMake package), the client library with
its headless test harness (librtclient.a), the guide, the reference and an example
application, the demo server, the fault-test server, the files that host a server for many
users, the Qt 6 terminal (rtterminal) and the web gateway (rtweb).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
else()
  set(CPACK_GENERATOR DEB TGZ)
  # The archive stays whole (CPACK_ARCHIVE_COMPONENT_INSTALL is off); the .deb is split.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Each package's runtime libraries come from dpkg-shlibdeps on its programs (the package
  # description's first line is CPACK_PACKAGE_DESCRIPTION_SUMMARY); what it cannot see
  # (headers, fonts, the other packages of the set) is named below.
  foreach(component KIT SERVER TERMINAL GATEWAY)
    set(CPACK_DEBIAN_${component}_PACKAGE_SHLIBDEPS ON)
  endforeach()
  set(rt_same_version "(= ${PROJECT_VERSION})")

  set(CPACK_DEBIAN_KIT_PACKAGE_NAME rtserver-dev)
  set(CPACK_DEBIAN_KIT_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_KIT_DESCRIPTION "The kit for application writers: the headers, the server library (librtserver.a), the client library with its headless test
harness (librtclient.a), the CMake package (find_package(rtserver)) and pkg-config files;
under /usr/share/doc/rtserver the guide (docs/first-application.md), the reference and the
example application to copy (examples/contact_form).")
  # The static client library's TLS needs OpenSSL's headers and library where an
  # application's tests link it.
  set(CPACK_DEBIAN_KIT_PACKAGE_DEPENDS "libssl-dev")
  set(CPACK_DEBIAN_KIT_PACKAGE_SUGGESTS
    "g++ (>= 4:12), cmake (>= 3.25), pkg-config, libgtest-dev, rtterminal ${rt_same_version}")

  # The programs link the C and C++ runtimes statically (the root CMakeLists.txt).
  set(CPACK_DEBIAN_SERVER_PACKAGE_NAME rtserver)
  set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
  set(CPACK_COMPONENT_SERVER_DESCRIPTION "The server programs: the demo server (rtserver), the fault-test server (rtfaults), and under
/usr/share/rtserver/deploy the systemd units and the stunnel and HAProxy configurations
that start a server for each connection.")
  set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "stunnel4, haproxy, rtweb ${rt_same_version}")

  set(CPACK_DEBIAN_TERMINAL_PACKAGE_NAME rtterminal)
  set(CPACK_DEBIAN_TERMINAL_PACKAGE_SECTION x11)
  set(CPACK_COMPONENT_TERMINAL_DESCRIPTION "The terminal: rtterminal draws an application's windows on Qt 6 Widgets and sends what the user does to
its server, over TCP or TLS.")
  # Without a font every glyph is a box.
  set(CPACK_DEBIAN_TERMINAL_PACKAGE_RECOMMENDS "fonts-dejavu-core")

  set(CPACK_DEBIAN_GATEWAY_PACKAGE_NAME rtweb)
  set(CPACK_DEBIAN_GATEWAY_PACKAGE_SECTION net)
  set(CPACK_COMPONENT_GATEWAY_DESCRIPTION "The web gateway: rtweb shows the applications in a web browser: it serves its page (under
/usr/share/rtserver/rtweb-page) and is a terminal of a server for each browser session. Its
unit is in the rtserver package's deploy files.")
  set(CPACK_DEBIAN_GATEWAY_PACKAGE_RECOMMENDS "rtserver ${rt_same_version}")
endif()

include(CPack)
