# The update settings of a build (README "Shipping updates"):
#   CORVANE_UPDATE_FEED_URL    the appcast the program checks; empty: no checks
#   CORVANE_UPDATE_PUBLIC_KEY  the Ed25519 public key that signs the packages,
#                              base64 of its 32 bytes (scripts/update-key)
# Both are recorded in <bundle>/update-settings.txt, the only place the
# program reads them from: never from the feed or the command line. A feed
# needs a key, and is served over HTTPS (http://127.0.0.1 and http://[::1]
# are taken too, for tests and local mirrors); anything else stops
# configure, so that no build ships that would take unchecked packages.
set(CORVANE_UPDATE_FEED_URL "" CACHE STRING
    "The update feed (appcast) URL; empty: no update checks")
set(CORVANE_UPDATE_PUBLIC_KEY "" CACHE STRING
    "The Ed25519 public key of the update packages, base64 (32 bytes)")

# corvane_check_update_settings(<url> <key>): stops configure on settings
# the program would refuse. Also used by the tests' own settings files.
function(corvane_check_update_settings url key)
  if(url STREQUAL "")
    return()
  endif()
  # Printable ASCII only, no userinfo, nothing but the two forms.
  if(NOT url MATCHES "^[!-~]+$" OR
     NOT (url MATCHES "^https://[^/?#@]+(/[^#]*)?$" OR
          url MATCHES "^http://(127\\.0\\.0\\.1|\\[::1\\])(:[0-9]+)?(/[^#]*)?$"))
    message(FATAL_ERROR
      "CORVANE_UPDATE_FEED_URL must be an https:// URL (or http://127.0.0.1 "
      "or http://[::1] for tests and local mirrors), without user name or "
      "fragment; got \"${url}\"")
  endif()
  # The base64 of exactly 32 bytes is 43 characters and one "=", the last
  # character carrying four zero bits.
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 44 OR
     NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR
      "CORVANE_UPDATE_FEED_URL needs CORVANE_UPDATE_PUBLIC_KEY: the base64 "
      "of a 32-byte Ed25519 public key (scripts/update-key makes one)")
  endif()
endfunction()

corvane_check_update_settings("${CORVANE_UPDATE_FEED_URL}"
                              "${CORVANE_UPDATE_PUBLIC_KEY}")

# The file the bundle target puts beside corvane.exe, one "name=value" line
# each (updates/update_settings.h reads it). Not in the test's script mode.
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
set(CORVANE_UPDATE_SETTINGS_FILE "${CMAKE_BINARY_DIR}/update-settings.txt")
file(CONFIGURE OUTPUT "${CORVANE_UPDATE_SETTINGS_FILE}"
  CONTENT "feed_url=${CORVANE_UPDATE_FEED_URL}
public_key=${CORVANE_UPDATE_PUBLIC_KEY}
" @ONLY)
