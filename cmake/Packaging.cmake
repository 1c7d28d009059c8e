# The Debian package: `cpack -G DEB` in a Release build directory gives tolvik_<version>_<arch>.deb,
# holding what `cmake --install` installs under /usr, the generator's default prefix, arranged as
# Debian's policy asks (see DebStaging.cmake): the man page compressed, the licences in the copyright
# file, the changelog beside it.

set(TOLVIK_CONTACT "tolvik developers <tolvik-developers@users.noreply.invalid>")

set(CPACK_PACKAGE_NAME "tolvik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "tolvik developers")
set(CPACK_PACKAGE_CONTACT "${TOLVIK_CONTACT}")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVIK_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
if(TOLVIK_FULLY_STATIC)
  # Nothing to depend on: the binary holds its C library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  # Depends is computed from the binary by dpkg-shlibdeps (package dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The package's architecture is the binary's, also when it is cross-built.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "arm64")
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
  else()
    message(FATAL_ERROR "tolvik: no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
else()
  find_program(TOLVIK_DPKG dpkg)
  if(TOLVIK_DPKG)
    execute_process(COMMAND "${TOLVIK_DPKG}" --print-architecture
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

# The changelog must describe the version being packaged.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tolvik \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${changelog_head}', not with version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog")

# Read by DebStaging.cmake, which CPack runs on the staged files before it builds the package.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebStaging.cmake")
set(CPACK_TOLVIK_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_TOLVIK_FULLY_STATIC "${TOLVIK_FULLY_STATIC}")
# The time stamps in the package: the last commit's (see PackageTime.cmake).
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/PackageTime.cmake")

# `cpack --config CPackSourceConfig.cmake` packs the sources without build trees or VCS data.
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/\\\\.cache/")

include(CPack)
