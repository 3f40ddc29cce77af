# SPDX-License-Identifier: MIT
# Writes the version header: the project's version and a build id, the
# source's `git describe` (no date or time, so that a build of the same
# source is the same).  Run at every build; the header is rewritten only
# when its text changes.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... [-DBUILD_ID=...] -P version.cmake
if(NOT BUILD_ID)
  execute_process(COMMAND git describe --always --dirty --tags
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE BUILD_ID RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT result EQUAL 0 OR BUILD_ID STREQUAL "")
    set(BUILD_ID "unknown")
  endif()
endif()
set(text "// Made by cmake/version.cmake at build time.\n#pragma once\n\n"
  "#define FWOPX_VERSION \"${VERSION}\"\n#define FWOPX_BUILD \"${BUILD_ID}\"\n")
string(CONCAT text ${text})
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
