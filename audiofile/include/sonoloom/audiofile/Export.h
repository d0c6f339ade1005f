#pragma once

// The library is built with hidden visibility; only what carries this mark is exported.
#if defined(SONOLOOM_AUDIOFILE_STATIC)
#define SONOLOOM_AUDIOFILE_API
#elif defined(__GNUC__)
#define SONOLOOM_AUDIOFILE_API __attribute__((visibility("default")))
#else
#define SONOLOOM_AUDIOFILE_API
#endif
