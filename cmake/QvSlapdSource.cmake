# Finds the configured source of the installed slapd (tools/slapd-source.sh
# fetches it), against which the branchtally overlay is compiled.
#
# Sets QV_SLAPD_SOURCE_FOUND, QV_SLAPD_VERSION (the installed package's version,
# which the overlay checks at load) and QV_SLAPD_INCLUDE_DIRS. Without the
# source the overlay is left out with a message; on CI (CI=true) or with
# QV_REQUIRE_OVERLAY=ON that is an error.

set(QV_SLAPD_SOURCE "" CACHE PATH "Configured slapd source tree (empty: where tools/slapd-source.sh puts it)")
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  set(_qv_require_default ON)
else()
  set(_qv_require_default OFF)
endif()
option(QV_REQUIRE_OVERLAY "Fail the configuration when the overlay cannot be built" ${_qv_require_default})

set(QV_SLAPD_SOURCE_FOUND FALSE)
set(_qv_why "")
execute_process(COMMAND dpkg-query -W -f=\${Version} slapd
                OUTPUT_VARIABLE QV_SLAPD_VERSION ERROR_QUIET RESULT_VARIABLE _qv_rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _qv_rc EQUAL 0 OR QV_SLAPD_VERSION STREQUAL "")
  set(_qv_why "slapd is not installed")
else()
  set(_qv_tree "${QV_SLAPD_SOURCE}")
  if(_qv_tree STREQUAL "")
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/slapd-source.sh --path
                    OUTPUT_VARIABLE _qv_tree ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(_qv_stamp "${_qv_tree}/.quorvane-configured")
  if(NOT EXISTS "${_qv_stamp}" OR NOT EXISTS "${_qv_tree}/src/include/ldap_config.h")
    set(_qv_why "no configured slapd source at ${_qv_tree} (run tools/slapd-source.sh)")
  else()
    file(STRINGS "${_qv_stamp}" _qv_stamped LIMIT_COUNT 1)
    if(NOT _qv_stamped STREQUAL QV_SLAPD_VERSION)
      set(_qv_why "the slapd source at ${_qv_tree} is ${_qv_stamped}, the installed slapd ${QV_SLAPD_VERSION} (run tools/slapd-source.sh)")
    else()
      set(QV_SLAPD_SOURCE_FOUND TRUE)
      # back-mdb's own header needs LMDB's, which slapd builds from its tree
      set(QV_SLAPD_INCLUDE_DIRS "${_qv_tree}/src/include" "${_qv_tree}/src/servers/slapd"
                                "${_qv_tree}/src/libraries/liblmdb")
      message(STATUS "slapd source for the overlay: ${_qv_tree} (slapd ${QV_SLAPD_VERSION})")
    endif()
  endif()
endif()

if(NOT QV_SLAPD_SOURCE_FOUND)
  if(QV_REQUIRE_OVERLAY)
    message(FATAL_ERROR "The branchtally overlay cannot be built: ${_qv_why}")
  endif()
  message(WARNING "The branchtally overlay and its tests are left out: ${_qv_why}")
endif()
