# Checks that the newest entry of the package's changelog, and of the
# AppStream releases when METAINFO is given, names VERSION: a release whose
# notes were forgotten would otherwise ship with the previous one's.
#   cmake -DVERSION=1.2.0.0 -DCHANGELOG=changelog [-DMETAINFO=x.metainfo.xml.in] -P releasenotes.cmake

file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^kelvox \\(([^)]+)\\)")
  message(FATAL_ERROR "${CHANGELOG} does not start with an entry 'kelvox (VERSION) ...'.")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "The newest entry of ${CHANGELOG} is for ${CMAKE_MATCH_1}, but the program "
                      "is version ${VERSION}: add an entry for ${VERSION} at its top.")
endif()

if(METAINFO)
  file(READ "${METAINFO}" xml)
  if(NOT xml MATCHES "<release version=\"([^\"]+)\"")
    message(FATAL_ERROR "${METAINFO} lists no release.")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "The newest release in ${METAINFO} is ${CMAKE_MATCH_1}, but the program "
                        "is version ${VERSION}: add a <release> for ${VERSION} at the top of <releases>.")
  endif()
endif()
