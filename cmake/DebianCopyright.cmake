# The Debian package's copyright file, in Debian's machine-readable format, made from LICENSE and
# THIRD_PARTY_NOTICES so that the three never disagree: the project's licence for everything, and
# the Go authors' licence besides for lib/golang, which derives from Go's own scanner and parser.

# A licence text as the body of a copyright-file paragraph: every line indented by one space, and an
# empty line written as a lone ".".
function(tolvik_dep5_body text out)
  string(STRIP "${text}" text)
  string(REPLACE "\n" "\n " text " ${text}")
  # Twice, since a run of empty lines shares the newlines between them.
  string(REPLACE "\n \n" "\n .\n" text "${text}")
  string(REPLACE "\n \n" "\n .\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# tolvik_write_debian_copyright(<output file> <contact>)
function(tolvik_write_debian_copyright output contact)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
  # The licence proper follows the title and the copyright line.
  string(REGEX MATCH "\nCopyright \\(c\\) ([0-9]+), ([^\n]+)\n" line "${license}")
  if(NOT line)
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) YEAR, HOLDER' line")
  endif()
  set(ours "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  string(FIND "${license}" "${line}" at)
  string(LENGTH "${line}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${license}" ${at} -1 license)
  tolvik_dep5_body("${license}" license)

  # The Go authors' licence follows the rule of dashes; its first line is their copyright line.
  file(READ "${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES" notices)
  string(REGEX MATCH "\n-+\n" rule "${notices}")
  if(NOT rule)
    message(FATAL_ERROR "THIRD_PARTY_NOTICES: no rule of dashes before the licence text")
  endif()
  string(FIND "${notices}" "${rule}" at)
  string(LENGTH "${rule}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${notices}" ${at} -1 go)
  if(NOT go MATCHES "^Copyright [^0-9\n]*([0-9]+) ([^\n]+)\\. All rights reserved\\.\n")
    message(FATAL_ERROR "THIRD_PARTY_NOTICES: the licence text does not begin with its copyright line")
  endif()
  set(theirs "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  tolvik_dep5_body("${go}" go)

  string(CONCAT text
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "Upstream-Contact: ${contact}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${ours}\n"
    "License: BSD-3-Clause\n"
    "\n"
    "Files: lib/golang/*\n"
    "Copyright: ${ours}\n"
    "           ${theirs}\n"
    "License: BSD-3-Clause and Go\n"
    "Comment: The Go lexer and parser follow the design of Go 1.19's go/scanner,\n"
    " go/parser, go/ast and go/token packages; see THIRD_PARTY_NOTICES.\n"
    "\n"
    "License: BSD-3-Clause\n"
    "${license}\n"
    "\n"
    "License: Go\n"
    "${go}\n")
  # Written only when it changes, so that a new configure run does not make the package stale.
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${output}" "${text}")
  endif()
endfunction()
