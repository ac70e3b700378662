# The one version of the plug-in is project(VERSION) in CMakeLists.txt. It reaches the C
# header as macros (include/fsulink.h includes the generated fsulink_version.h), the
# library's SONAME, the .pc file and the Debian packages.
set(FSULINK_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${CMAKE_SOURCE_DIR}/cmake/fsulink_version.h.in
               ${FSULINK_GENERATED_INCLUDE_DIR}/fsulink_version.h @ONLY)
# Where a program of the tree finds the public header and the version header it includes.
set(FSULINK_PUBLIC_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/include ${FSULINK_GENERATED_INCLUDE_DIR})
