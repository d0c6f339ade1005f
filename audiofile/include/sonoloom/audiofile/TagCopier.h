#pragma once

#include <sonoloom/audiofile/Export.h>

#include <sndfile.h>

#include <sonoloom/audiofile/AudioFileWriter.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::audiofile {

/// The text tags libsndfile reads and writes (title, artist, album, comment, date, ...), carried
/// from an input to its output.
class SONOLOOM_AUDIOFILE_API TagCopier {
public:
    /// Every tag the open input holds.
    explicit TagCopier(SNDFILE* input);
    /// Tags by FFmpeg's names (title, artist, album, comment, date, genre, track, copyright, ...);
    /// those libsndfile has no place for are left out.
    explicit TagCopier(const std::vector<std::pair<std::string, std::string>>& named);

    /// How many tags there are.
    std::size_t size() const { return tags.size(); }

    /// Sets them on an open output, before any audio is written (some containers put their tags
    /// in front of the data). Returns how many the output's container cannot hold.
    std::size_t writeTo(SNDFILE* output) const;
    /// The same through the writer: libsndfile's handle, or FFmpeg's names for an M4A.
    std::size_t writeTo(AudioFileWriter& output) const;
    /// The same for an output written through FFmpeg, by FFmpeg's names.
    std::vector<std::pair<std::string, std::string>> named() const;
    /// "5 tags not kept (W64 holds none)", for the summary line.
    std::string refusalNote(std::size_t refused, const std::string& containerName) const;

private:
    std::vector<std::pair<int, std::string>> tags;  ///< SF_STR_* and its text
};

}  // namespace sonoloom::audiofile
