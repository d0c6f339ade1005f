#pragma once

// The library is built with hidden visibility; only what carries this mark is exported.
#if defined(SONOLOOM_DENOISE_STATIC)
#define SONOLOOM_DENOISE_API
#elif defined(__GNUC__)
#define SONOLOOM_DENOISE_API __attribute__((visibility("default")))
#else
#define SONOLOOM_DENOISE_API
#endif
