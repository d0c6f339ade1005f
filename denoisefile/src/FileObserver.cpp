/*
 * Gives every FileObserver hook an empty default, so a subclass overrides only the hooks it needs.
 */
#include <sonoloom/denoisefile/FileObserver.h>

namespace sonoloom::denoisefile {

FileObserver::~FileObserver() = default;

bool FileObserver::needsBlockHistory() const {
    // False lets the denoiser drop each block's figures once they are read.
    return false;
}

void FileObserver::opened(const OpenedInput&) {}

void FileObserver::read(const float*, std::size_t) {}

void FileObserver::denoised(const float*, std::size_t) {}

void FileObserver::inputEnded() {}

void FileObserver::written(const WrittenOutput&) {}

}  // namespace sonoloom::denoisefile
