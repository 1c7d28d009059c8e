# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). Unless the caller gives
# SOURCE_DATE_EPOCH, the package's time stamps are those of the last commit rather than the time of
# packing, so that a package made by `cmake --workflow --preset dist` or by cpack is byte for byte
# the one tools/dist.sh puts into the release files.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(TOLVIK_GIT git)
  if(TOLVIK_GIT)
    execute_process(COMMAND "${TOLVIK_GIT}" -C "${CPACK_TOLVIK_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    endif()
  endif()
endif()
