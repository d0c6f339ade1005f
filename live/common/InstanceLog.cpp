/*
 * Writes an error as one prefixed line to the sink when set, else stderr.
 */
#include "InstanceLog.h"

#include <cstdio>

namespace sonoloom::live {

void InstanceLog::error(const std::string& message) const {
    const std::string line = "sonoloom-denoise plug-in: " + message + "\n";
    if (sink) {
        sink(line);
    } else {
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace sonoloom::live
