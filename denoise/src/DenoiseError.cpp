#include <sonoloom/denoise/DenoiseError.h>

namespace sonoloom::denoise {

DenoiseError::DenoiseError(ErrorCode code, const std::string& message)
    : std::runtime_error(message), errorCode(code) {}

// Out of line, so that the class's type information lives in the library alone.
DenoiseError::~DenoiseError() = default;

}  // namespace sonoloom::denoise
