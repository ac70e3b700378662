# cmake --install places the library, its C headers and a pkg-config file, fsulink.pc.
include(GNUInstallDirs)

install(TARGETS fsulink LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/fsulink.h ${FSULINK_GENERATED_INCLUDE_DIR}/fsulink_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The .pc file names its prefix relative to its own directory, so the one file is right
# for the Debian package, for an install under any --prefix and for a tree unpacked into
# any root.
set(FSULINK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH FSULINK_PC_PREFIX /prefix/${FSULINK_PC_DIR} /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/fsulink.pc.in ${CMAKE_BINARY_DIR}/fsulink.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/fsulink.pc DESTINATION ${FSULINK_PC_DIR})
