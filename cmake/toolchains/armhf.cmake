# The terminal's own processor: 32-bit ARM, hard-float (Debian armhf).
# Compilers from crossbuild-essential-armhf, libraries from the :armhf
# packages installed beside the build machine's own (Debian multiarch), and
# programs built for the target run on the build machine under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Programs built for the target run under qemu-user with the target's own
# dynamic loader and libraries of Debian multiarch (/lib/ld-linux-armhf.so.3,
# /usr/lib/arm-linux-gnueabihf), the same files a Debian armhf machine has.
# Not the cross compiler's folder /usr/arm-linux-gnueabihf: its loader comes
# from another build of the C library than the multiarch libc6:armhf that the
# :armhf packages pull in, and the two together crash the first thread a
# program starts.
set(PAYTERM_TARGET_SYSROOT /usr/arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Headers and libraries of the target only; programs (sqlite3, openssl) of
# the build machine.
set(CMAKE_FIND_ROOT_PATH ${PAYTERM_TARGET_SYSROOT} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files.
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "pkg-config of the target")

# GCC 12.2 for armhf builds a wrong constant when its RTL if-conversion turns
# "x != 0 ? -2994 : 0" into a conditional move: a MOVW without its MOVT, so
# -2994 comes back as 62542 (at -O1, the sanitizer builds' level). The pass
# stays off for this target.
# GCC's note that the ARM calling convention of some std::vector members
# changed in GCC 7.1 concerns only mixing objects built before and after it;
# everything here is built by one compiler.
set(CMAKE_C_FLAGS_INIT "-fno-if-conversion")
set(CMAKE_CXX_FLAGS_INIT "-fno-if-conversion -Wno-psabi")
