# 64-bit Windows cross build; its tests run under Wine through CTest.
set(REZ_MINGW_TRIPLE x86_64-w64-mingw32)
set(REZ_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Tests run under the 64-bit Wine loader. WINEPREFIX comes from the environment.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  include(${CMAKE_CURRENT_LIST_DIR}/system-paths.cmake)
  rez_system_path(REZ_WINE64 CMAKE_CROSSCOMPILING_EMULATOR)
endif()
