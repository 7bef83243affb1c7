# Writes the header with the version, commit and build date of this build, run at every build
# (cmake -P) so that a new commit or a new day reaches the plug-in's log and velmora-receive
# --version without configuring again. The header is only rewritten when its text changes, so an
# unchanged build recompiles nothing.
#   SOURCE_DIR  the checkout
#   OUTPUT      the header to write
#   VERSION     the project's version
execute_process(COMMAND git rev-parse --short HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  set(commit "")
endif()
# SOURCE_DATE_EPOCH, when set, fixes the date (reproducible builds).
string(TIMESTAMP date "%Y-%m-%d")
set(text "// Written by cmake/BuildInfo.cmake at build time.\n#pragma once\n\n"
         "#define VELMORA_VERSION \"${VERSION}\"\n"
         "#define VELMORA_COMMIT \"${commit}\"\n"
         "#define VELMORA_BUILD_DATE \"${date}\"\n")
string(JOIN "" text ${text})
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
