# The Debian packages of a built tree, for the architecture the tree is built for (amd64
# natively, armhf with cmake/armhf-toolchain.cmake): libfsulink0 (the library) and
# libfsulink-dev (header, link, .pc). tools/pack-debs makes them from what cmake --install
# places, with the control files of cmake/debian/; this file writes what it needs to know
# of the tree into debian-package.conf. Their dependencies on the runtime libraries
# (libpaho-mqtt1.3, libjson-c5, libc6, ...) come from dpkg-shlibdeps, with the lowest
# versions the library needs.
set(FSULINK_PACKAGE_MAINTAINER "fsulink developers <packages@fsulink.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

set(FSULINK_DEB_ARCH "")
find_program(DPKG_ARCHITECTURE dpkg-architecture)
if(DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -q DEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
                  OUTPUT_VARIABLE FSULINK_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()

# One KEY=value a line, read (not sourced) by tools/pack-debs.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian-package.conf CONTENT
"VERSION=${PROJECT_VERSION}
SOVERSION=${PROJECT_VERSION_MAJOR}
ARCH=${FSULINK_DEB_ARCH}
MULTIARCH=${CMAKE_LIBRARY_ARCHITECTURE}
LIBDIR=${CMAKE_INSTALL_LIBDIR}
MAINTAINER=${FSULINK_PACKAGE_MAINTAINER}
STRIP=${CMAKE_STRIP}
SANITIZE=${FSULINK_SANITIZE}
")
