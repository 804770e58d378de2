# Where this machine keeps what the Windows builds need. Read by the scripts
# (sourced) and by CMake (cmake/system-paths.cmake), so keep each line a plain
# NAME=value without quotes.

# The 64-bit Wine loader, called directly: the "wine" wrapper may pick a
# 32-bit one, which these machines cannot run. Its wineserver sits beside it.
REZ_WINE64=/usr/lib/wine/wine64
# The 32-bit loader (package wine32:i386), with the same wineserver.
REZ_WINE32=/usr/lib/wine/wine

# GoogleTest's sources, built along with the cross builds' tests.
REZ_GTEST_SOURCE=/usr/src/googletest
