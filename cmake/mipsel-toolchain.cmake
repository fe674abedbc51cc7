# 32-bit little-endian MIPS (the handheld's MIPS32 CPU), with Debian's cross compiler: a static
# zelto-headless to run under qemu-mipsel and count its instructions. Use with
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-toolchain.cmake -DZELTO_HEADLESS_PNG=OFF
#   -DZELTO_BUILD_SDL=OFF -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_TOOLS=OFF -DZELTO_BUILD_BENCH=OFF
# (bench/frame_cost.sh does). The game's resources come from a host build's disc folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

# Hard float; no fused multiply-add (the top-level -ffp-contract=off keeps madd.s out too).
# Code for a static program, as the handheld runs it: without the position-independent calls
# and global offset table of Linux's shared objects (-mno-abicalls -fno-pic), which would cost
# every call three instructions to set up gp and every global a load from the table.
set(CMAKE_C_FLAGS_INIT "-march=mips32r2 -mhard-float -ffp-contract=off -mno-abicalls -fno-pic")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2 -mhard-float -ffp-contract=off -mno-abicalls -fno-pic")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
