# Run by CPack between staging the install and packing it: every file and
# folder staged takes the time SOURCE_DATE_EPOCH gives (scripts/package.sh
# sets it from the commit), so packages made twice are the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${entries}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
