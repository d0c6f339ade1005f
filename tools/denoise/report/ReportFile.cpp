#include "report/ReportFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sonoloom::tools::denoise {

std::string ReportFile::temporaryPathFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

void ReportFile::write(const std::string& path, const std::string& bytes) {
    const std::string temporary = temporaryPathFor(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        throw std::runtime_error(path +
                                 ": cannot write: " + std::strerror(written ? errno : savedErrno));
    }
    commit(temporary, path);
}

void ReportFile::commit(const std::string& temporaryPath, const std::string& path) {
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        const int savedErrno = errno;
        std::remove(temporaryPath.c_str());
        throw std::runtime_error(path + ": cannot write: " + std::strerror(savedErrno));
    }
}

std::string ReportFile::stemFor(const std::string& inputPath, std::size_t index) {
    std::string base = inputPath == "-" ? "stdin" : inputPath;
    const std::size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) {
        base = base.substr(slash + 1);
    }
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    for (char& c : base) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!safe) {
            c = '_';
        }
    }
    char number[24];
    std::snprintf(number, sizeof(number), "%03zu-", index + 1);
    return number + base;
}

}  // namespace sonoloom::tools::denoise
