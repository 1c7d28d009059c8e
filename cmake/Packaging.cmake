# The Debian package: `cpack -G DEB` in a Release build directory gives tolvik_<version>_<arch>.deb,
# holding what `cmake --install` installs (the binary and the man page) under /usr, the
# generator's default prefix.

set(CPACK_PACKAGE_NAME "tolvik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "tolvik developers")
set(CPACK_PACKAGE_CONTACT "tolvik developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check the translation keys of a Go code base")
# The control file's long description: one paragraph, lines kept short for `apt show` and dpkg -I.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tolvik reads a Go project's JSON locale catalogue, parses the Go source"
  "of the named packages, finds each translation call whose key is a string"
  "literal, and reports every key that the catalogue (or, for intents, the"
  "built-in intent list) does not define. It exits with status 1 when a key"
  "is missing and 2 when the check cannot run, so it can fail a build, a CI"
  "job or a pre-commit hook.")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tolvik developers")
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Depends is computed from the binary by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(TOLVIK_DPKG dpkg)
if(TOLVIK_DPKG)
  execute_process(COMMAND "${TOLVIK_DPKG}" --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# `cpack --config CPackSourceConfig.cmake` packs the sources without build trees or VCS data.
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/\\\\.cache/")

include(CPack)
