# Deployment settings: the hosts the program talks to and the key that signs the relying-party
# directory. They are fixed at build time and compiled into one generated header; the program has
# no configuration file and reads no environment variable. The defaults lie under "example", a
# domain reserved for documentation, so a build that does not set them reaches no real service.

set(CORVANE_TRUSTED_DOMAIN "norrin.example" CACHE STRING
  "Domain whose https hosts may run relying parties (the directory can add parties only there)")
set(CORVANE_SERVICE_HOST "corvane.${CORVANE_TRUSTED_DOMAIN}" CACHE STRING
  "Host of the vendor service: relying-party directory, backups, device-link relay, updates")
set(CORVANE_POSTWICK_HOST "mail.${CORVANE_TRUSTED_DOMAIN}" CACHE STRING
  "Host of the built-in relying party Postwick (mail)")
set(CORVANE_TRACKFORGE_HOST "git.${CORVANE_TRUSTED_DOMAIN}" CACHE STRING
  "Host of the built-in relying party Trackforge (version control)")
set(CORVANE_FORM_SMITH_HOST "forms.apps.${CORVANE_TRUSTED_DOMAIN}" CACHE STRING
  "Host of the built-in relying party Form Smith (app builder), two labels below the domain")
set(CORVANE_FS_DESKTOP_ADMIN_HOST "fsadmin.${CORVANE_TRUSTED_DOMAIN}" CACHE STRING
  "Host of the built-in relying party FS Desktop Admin")
set(CORVANE_SAGEWELL_ADMIN_HOST "sagewell.${CORVANE_TRUSTED_DOMAIN}" CACHE STRING
  "Host of the built-in relying party Sagewell Admin (assistant console)")
set(CORVANE_DIRECTORY_VERIFICATION_KEY "" CACHE STRING
  "Ed25519 public key (64 hexadecimal digits) that signs the relying-party directory; empty: no directory is trusted")

string(TOLOWER "${CORVANE_TRUSTED_DOMAIN}" _corvane_domain)
if(NOT _corvane_domain STREQUAL CORVANE_TRUSTED_DOMAIN OR NOT _corvane_domain MATCHES "^[a-z0-9.-]+$")
  message(FATAL_ERROR "CORVANE_TRUSTED_DOMAIN must be a lower-case host name")
endif()
# Every built-in origin must pass the same trusted-origin rule as a directory row.
foreach(_corvane_var CORVANE_SERVICE_HOST CORVANE_POSTWICK_HOST CORVANE_TRACKFORGE_HOST
    CORVANE_FORM_SMITH_HOST CORVANE_FS_DESKTOP_ADMIN_HOST CORVANE_SAGEWELL_ADMIN_HOST)
  set(_corvane_host "${${_corvane_var}}")
  string(TOLOWER "${_corvane_host}" _corvane_lower)
  if(NOT _corvane_lower STREQUAL _corvane_host OR NOT _corvane_host MATCHES "^[a-z0-9.-]+$")
    message(FATAL_ERROR "${_corvane_var} must be a lower-case host name without a port")
  endif()
  string(LENGTH "${_corvane_domain}" _corvane_domain_length)
  string(LENGTH "${_corvane_host}" _corvane_host_length)
  math(EXPR _corvane_offset "${_corvane_host_length} - ${_corvane_domain_length} - 1")
  set(_corvane_suffix "")
  if(_corvane_offset GREATER_EQUAL 1)
    string(SUBSTRING "${_corvane_host}" ${_corvane_offset} -1 _corvane_suffix)
  endif()
  if(NOT _corvane_host STREQUAL _corvane_domain AND NOT _corvane_suffix STREQUAL ".${_corvane_domain}")
    message(FATAL_ERROR "${_corvane_var} (${_corvane_host}) must lie on CORVANE_TRUSTED_DOMAIN (${_corvane_domain})")
  endif()
endforeach()
if(NOT CORVANE_DIRECTORY_VERIFICATION_KEY STREQUAL "" AND
   NOT CORVANE_DIRECTORY_VERIFICATION_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "CORVANE_DIRECTORY_VERIFICATION_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${CORVANE_DIRECTORY_VERIFICATION_KEY}" _corvane_key_length)
if(NOT _corvane_key_length EQUAL 0 AND NOT _corvane_key_length EQUAL 64)
  message(FATAL_ERROR "CORVANE_DIRECTORY_VERIFICATION_KEY must be 64 hexadecimal digits")
endif()
if(_corvane_key_length EQUAL 0)
  message(STATUS "CORVANE_DIRECTORY_VERIFICATION_KEY is not set: this build trusts only its built-in relying parties")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/deployment_settings.h.in"
  "${CMAKE_BINARY_DIR}/generated/deployment/deployment_settings.h" @ONLY)
# The application's identity: name, version and build number come from the build.
if(NOT CORVANE_BUILD_NUMBER MATCHES "^[0-9]+$")
  message(FATAL_ERROR "CORVANE_BUILD_NUMBER must be a whole number")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/app_identity.h.in"
  "${CMAKE_BINARY_DIR}/generated/deployment/app_identity.h" @ONLY)
add_library(corvane_deployment INTERFACE)
target_include_directories(corvane_deployment INTERFACE "${CMAKE_BINARY_DIR}/generated")
