# The version of the newest debian/changelog entry, without epoch and Debian revision, must be
# the project's (project(VERSION) of CMakeLists.txt), which the programs report: the package
# then names the version its programs print.
#   cmake -DCHANGELOG=<debian/changelog> -DEXPECTED_VERSION=<version> -P changelog_version.cmake
file(STRINGS ${CHANGELOG} first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^startpic \\(([^)]+)\\)")
  message(FATAL_ERROR "${CHANGELOG} does not open with an entry of startpic: ${first_line}")
endif()
string(REGEX REPLACE "^[0-9]+:" "" upstream "${CMAKE_MATCH_1}")
string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
if(NOT upstream STREQUAL EXPECTED_VERSION)
  message(FATAL_ERROR "debian/changelog names version ${upstream}, CMakeLists.txt "
                      "project(VERSION) ${EXPECTED_VERSION}: the two must be the same")
endif()
