#include "app/DenoiseApp.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>
#include <vector>

namespace {

// Each file's buffers are the size of the last one's. By default glibc hands blocks of 128 KiB and
// more back to the system when freed and maps them again for the next file, so a run of many short
// files spent a fifth of its time faulting the same pages in again; kept, they are reused.
void keepFreedMemoryForTheNextFile() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    keepFreedMemoryForTheNextFile();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    sonoloom::tools::denoise::DenoiseApp app;
    return app.run(arguments);
}
