#pragma once

// The plug-in is built with hidden visibility; its classes that the host sees (with their virtual
// tables and type information) are marked with this to stay visible.
#if defined(__GNUC__) || defined(__clang__)
#define SONOLOOM_RNNOISE_EXPORT __attribute__((visibility("default")))
#else
#define SONOLOOM_RNNOISE_EXPORT
#endif
