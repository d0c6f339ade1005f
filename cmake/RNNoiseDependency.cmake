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
