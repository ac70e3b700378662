# Cross build for the unit's ARM (armhf) Linux with Debian's crossbuild-essential-armhf
# and the :armhf library packages; tests run under qemu-arm.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake -DFSULINK_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The programs run against the multiarch armhf glibc (/lib/ld-linux-armhf.so.3 with
# /lib/arm-linux-gnueabihf/libc.so.6), the one libc6:armhf installs with the :armhf
# libraries. The cross sysroot /usr/arm-linux-gnueabihf ships a dynamic loader of another
# glibc build; given as qemu's prefix, that loader is paired with the multiarch libc.so.6
# and every program crashes in its first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
