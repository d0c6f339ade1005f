# Provides the imported target RNNoise::RNNoise.
#
# Linux: the installed librnnoise found through pkg-config.
# Android: a prebuilt librnnoise for the ABI, given as cache variables.
if(TARGET RNNoise::RNNoise)
  return()
endif()

if(ANDROID)
  set(RNNOISE_ANDROID_LIBRARY "" CACHE FILEPATH "Prebuilt librnnoise for ${ANDROID_ABI}")
  set(RNNOISE_ANDROID_INCLUDE_DIR "" CACHE PATH "Directory holding rnnoise.h")
  if(NOT RNNOISE_ANDROID_LIBRARY OR NOT RNNOISE_ANDROID_INCLUDE_DIR)
    message(FATAL_ERROR "Set RNNOISE_ANDROID_LIBRARY and RNNOISE_ANDROID_INCLUDE_DIR for ${ANDROID_ABI}")
  endif()
  add_library(RNNoise::RNNoise UNKNOWN IMPORTED)
  set_target_properties(RNNoise::RNNoise PROPERTIES
    IMPORTED_LOCATION "${RNNOISE_ANDROID_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${RNNOISE_ANDROID_INCLUDE_DIR}")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RNNOISE REQUIRED IMPORTED_TARGET rnnoise)
  add_library(RNNoise::RNNoise ALIAS PkgConfig::RNNOISE)
endif()

# The RNNoise release the plug-in is built against, for `sonoloom-denoise --version`. Debian's
# rnnoise.pc says "unknown", so the version of its development package stands in there.
set(SONOLOOM_RNNOISE_VERSION "${RNNOISE_VERSION}")
if(NOT SONOLOOM_RNNOISE_VERSION OR SONOLOOM_RNNOISE_VERSION STREQUAL "unknown")
  set(SONOLOOM_RNNOISE_VERSION "unknown")
  find_program(SONOLOOM_DPKG_QUERY dpkg-query)
  mark_as_advanced(SONOLOOM_DPKG_QUERY)
  if(SONOLOOM_DPKG_QUERY)
    execute_process(COMMAND "${SONOLOOM_DPKG_QUERY}" -W -f=\${Version} librnnoise-dev
                    OUTPUT_VARIABLE package_version ERROR_QUIET RESULT_VARIABLE status)
    # 0.2+ds-1: upstream 0.2, repacked (+ds), Debian revision 1.
    if(status EQUAL 0 AND package_version MATCHES "^([0-9][0-9.]*)")
      set(SONOLOOM_RNNOISE_VERSION "${CMAKE_MATCH_1}")
    endif()
  endif()
endif()
