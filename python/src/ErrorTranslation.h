#pragma once

namespace sonoloom::python {

// DenoiseError as Python exceptions with the library's message: ValueError for a bad setting,
// OSError for a plug-in that cannot be loaded, RuntimeError for one that fails at work.
void registerErrorTranslation();

}  // namespace sonoloom::python
