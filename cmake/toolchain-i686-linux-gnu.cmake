# 32-bit Linux cross build, linked statically and run under user-mode
# emulation (qemu-i386), so that the tests see a 32-bit address space and
# 32-bit system calls on a 64-bit machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the emulator then needs no 32-bit loader or libraries on the host.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the executables through this (CTest, the end-to-end runner).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(REZ_QEMU_I386 qemu-i386)
  if(REZ_QEMU_I386)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${REZ_QEMU_I386})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
  endif()
endif()
