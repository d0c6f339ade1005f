#pragma once

#include <sonoloom/audiofile/Export.h>

#include <sndfile.h>

#include <string>

namespace sonoloom::audiofile {

/// Opens libsndfile on a descriptor that stays with its owner.
///
/// sf_open_fd's promise not to close the descriptor is not kept by every libsndfile: 1.2.0 closes
/// it when the open fails. The owner's own close then comes second and, with -j, can close a file
/// another worker has just opened under the same number. libsndfile is therefore handed a
/// duplicate that it always owns (closed by sf_close, or by the failed open), and the owner's
/// descriptor is closed once, by the owner, on every version.
class SONOLOOM_AUDIOFILE_API SndfileDescriptor {
public:
    /// nullptr when libsndfile refuses, with its reason in sf_strerror(nullptr). Throws FileError
    /// naming `displayName` when no descriptor is left to duplicate into.
    static SNDFILE* open(int descriptor, int mode, SF_INFO& info, const std::string& displayName);
};

}  // namespace sonoloom::audiofile
