# rez_system_path(NAME VARIABLE): sets VARIABLE to the value of NAME in
# scripts/system-paths.sh, the one place for the paths the scripts share.
set(REZ_SYSTEM_PATHS_FILE ${CMAKE_CURRENT_LIST_DIR}/../scripts/system-paths.sh)

function(rez_system_path name variable)
  file(STRINGS ${REZ_SYSTEM_PATHS_FILE} line REGEX "^${name}=")
  if(NOT line)
    message(FATAL_ERROR "${name} is not set in ${REZ_SYSTEM_PATHS_FILE}")
  endif()
  string(REGEX REPLACE "^${name}=" "" value "${line}")
  set(${variable} ${value} PARENT_SCOPE)
endfunction()
