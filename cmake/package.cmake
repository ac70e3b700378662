# A Debian package of what cmake --install places, for the architecture the tree is built
# for (amd64 natively, armhf with cmake/armhf-toolchain.cmake): tools/package runs CPack.
# Its dependencies on the runtime libraries (libpaho-mqtt1.3, libjson-c5, libc6, ...)
# come from dpkg-shlibdeps, with the lowest versions the library needs.
set(FSULINK_PACKAGE_MAINTAINER "fsulink developers <packages@fsulink.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

set(FSULINK_DEB_ARCH "")
find_program(DPKG_ARCHITECTURE dpkg-architecture)
if(DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -q DEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
                  OUTPUT_VARIABLE FSULINK_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
if(FSULINK_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FSULINK_DEB_ARCH})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fsulink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "plug-in linking a telecom site's FSU host program to the IoT cloud over MQTT")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FSULINK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
