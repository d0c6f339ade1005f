/*
 * Keeps one job's paths, settings and observer; each run() hands them by reference to a new
 * DenoisingRun, so paths given to alsoWrites() beforehand are checked alongside the output.
 */
#include <sonoloom/denoisefile/FileDenoiser.h>

#include "DenoisingRun.h"

#include <utility>

namespace sonoloom::denoisefile {

FileDenoiser::FileDenoiser(std::string inputPath, std::string outputPath, FileSettings fileSettings,
                           FileObserver* fileObserver)
    : input(std::move(inputPath)),
      output(std::move(outputPath)),
      settings(std::move(fileSettings)),
      observer(fileObserver) {}

FileDenoiser::~FileDenoiser() = default;

void FileDenoiser::alsoWrites(std::string path) {
    sidePaths.push_back(std::move(path));
}

FileResult FileDenoiser::run() {
    return DenoisingRun(input, output, sidePaths, settings, observer).run();
}

}  // namespace sonoloom::denoisefile
