# Cross build for AArch64 with Debian's g++-aarch64-linux-gnu; programs run
# under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(SPINDRIFT_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${SPINDRIFT_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Multiarch libraries (libsndfile1-dev:arm64 and the like) live under /usr.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs run with the arm64 C library that multiarch installs (libc6:arm64,
# which libsndfile1-dev:arm64 brings) and its own loader, as on an arm64
# Debian system. Not with the cross sysroot's loader: the ld.so cache lists
# the multiarch libc.so.6, a different build of glibc whose private layout
# the sysroot's loader does not share (pthread_create then loops forever).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)
