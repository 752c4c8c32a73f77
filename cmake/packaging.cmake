# Packages of what cmake/install.cmake installs (`cpack` in the build folder): a .deb and a
# .tar.gz of the Linux build, a ZIP of each Windows build named after its architecture
# (rtserver-0.1.0-win32.zip). The Windows programs need no DLL beside them: the toolchain
# links the runtime statically.
set(CPACK_PACKAGE_NAME rtserver)
set(CPACK_PACKAGE_VENDOR "rtserver maintainers")
set(CPACK_PACKAGE_CONTACT "rtserver maintainers <maintainers@users.noreply.c-seed-c4af62a4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "The server library (headers, librtserver.a and a CMake package), the client library with
its headless test harness (librtclient.a), the demo server, the fault-test server and the
Qt 6 terminal (rtterminal).")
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
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # The programs' libraries (Qt 6 for rtterminal) become the package's dependencies; an
  # application's build needs a C++20 compiler besides.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The static client library's TLS needs OpenSSL where an application's tests link it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl-dev")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++ (>= 4:12), cmake (>= 3.25), pkg-config")
endif()

include(CPack)
