#pragma once

#include <cerrno>

namespace sonoloom::audiofile {

/// Runs a system call again for as long as a signal interrupts it (-1 with EINTR), the one loop
/// for every caller: InterruptSignals installs its handlers without SA_RESTART, so that a wait on a
/// pipe ends when one comes (InterruptSignals). Returns the call's last result, errno as it left
/// it.
template <typename Call>
auto retryOnInterrupt(Call call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace sonoloom::audiofile
