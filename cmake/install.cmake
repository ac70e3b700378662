# cmake --install places the library (libfsulink.so.0.x.y, its SONAME link libfsulink.so.0
# and the link libfsulink.so that -lfsulink finds), the C headers and a pkg-config file,
# fsulink.pc. The library goes into the multiarch directory (lib/x86_64-linux-gnu,
# lib/arm-linux-gnueabihf), as Debian places libraries, so the files of two architectures
# never collide. Components: "runtime" (the library and its SONAME link) and "dev"
# (the rest), the files of the two Debian packages.
# A tree configured before the library moved there holds GNUInstallDirs' plain "lib".
if(CMAKE_LIBRARY_ARCHITECTURE AND (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
                                   OR "$CACHE{CMAKE_INSTALL_LIBDIR}" STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
      "Object code libraries (the multiarch directory)" FORCE)
endif()
include(GNUInstallDirs)

install(TARGETS fsulink
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES ${CMAKE_SOURCE_DIR}/include/fsulink.h
              ${FSULINK_GENERATED_INCLUDE_DIR}/fsulink_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The .pc file names its prefix relative to its own directory, so the one file is right
# for the Debian package, for an install under any --prefix and for a tree unpacked into
# any root.
set(FSULINK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH FSULINK_PC_PREFIX /prefix/${FSULINK_PC_DIR} /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/fsulink.pc.in ${CMAKE_BINARY_DIR}/fsulink.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/fsulink.pc DESTINATION ${FSULINK_PC_DIR} COMPONENT dev)
