#pragma once

// The library is built with hidden visibility; only what carries this mark is exported.
#if defined(SONOLOOM_DENOISEFILE_STATIC)
#define SONOLOOM_DENOISEFILE_API
#elif defined(__GNUC__)
#define SONOLOOM_DENOISEFILE_API __attribute__((visibility("default")))
#else
#define SONOLOOM_DENOISEFILE_API
#endif
