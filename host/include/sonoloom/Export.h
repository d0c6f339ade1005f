#pragma once

// Host classes keep default visibility even inside a plug-in built with hidden visibility:
// their inline members and type information must resolve to one definition across the process.
#if defined(__GNUC__) || defined(__clang__)
#define SONOLOOM_API __attribute__((visibility("default")))
#else
#define SONOLOOM_API
#endif
