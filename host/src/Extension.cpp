/*
 * Gives every extension the object type "extension" and no-op initialize and deinitialize that
 * both succeed.
 */
#include <sonoloom/Extension.h>

namespace sonoloom {

Extension::Extension() : SonoloomObject("extension") {}

Result<void> Extension::initialize(const SLAnyMap& /*config*/) {
    return Result<void>();
}

Result<void> Extension::deinitialize() {
    return Result<void>();
}

}  // namespace sonoloom
