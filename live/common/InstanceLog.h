#pragma once

#include <functional>
#include <string>

namespace sonoloom::live {

// Where an instance that cannot be made says why: the host's log when it gives one, else stderr.
class InstanceLog {
public:
    using Sink = std::function<void(const std::string&)>;

    explicit InstanceLog(Sink sink = {}) : sink(std::move(sink)) {}
    void error(const std::string& message) const;

private:
    Sink sink;
};

}  // namespace sonoloom::live
