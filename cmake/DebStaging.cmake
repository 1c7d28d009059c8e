# Run by CPack on the staged install tree before it builds a package: for the Debian package,
# arranges the files as Debian's policy (and lintian) asks. The install rules themselves stay plain,
# for `cmake --install` into any prefix.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/tolvik")
if(NOT EXISTS "${doc}/copyright" OR NOT EXISTS "${usr}/share/man/man1/tolvik.1")
  message(FATAL_ERROR "DebStaging: no staged copyright file or man page under ${usr}")
endif()

find_program(GZIP gzip REQUIRED)
# gzip -9n: the best compression, and no name or time stamp, so the same input packs the same.
function(tolvik_gzip_into source target)
  execute_process(COMMAND "${GZIP}" -9nc "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "DebStaging: gzip ${source} failed")
  endif()
  file(CHMOD "${target}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

tolvik_gzip_into("${usr}/share/man/man1/tolvik.1" "${usr}/share/man/man1/tolvik.1.gz")
file(REMOVE "${usr}/share/man/man1/tolvik.1")
tolvik_gzip_into("${CPACK_TOLVIK_SOURCE_DIR}/packaging/changelog" "${doc}/changelog.gz")
# The copyright file holds both licence texts; Debian keeps no second copy beside it.
file(REMOVE "${doc}/LICENSE" "${doc}/THIRD_PARTY_NOTICES")

if(CPACK_TOLVIK_FULLY_STATIC)
  set(overrides "${usr}/share/lintian/overrides")
  file(MAKE_DIRECTORY "${overrides}")
  file(COPY_FILE "${CPACK_TOLVIK_SOURCE_DIR}/packaging/lintian-overrides" "${overrides}/tolvik")
  file(CHMOD "${overrides}/tolvik" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
