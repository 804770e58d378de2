# 32-bit Windows cross build, the tool's first platform; its tests run under
# Wine's 32-bit loader through CTest.
set(REZ_MINGW_TRIPLE i686-w64-mingw32)
set(REZ_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# WINEPREFIX comes from the environment.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  include(${CMAKE_CURRENT_LIST_DIR}/system-paths.cmake)
  rez_system_path(REZ_WINE32 CMAKE_CROSSCOMPILING_EMULATOR)
endif()
