/*
 * Carries an input's text tags over to an output as pairs of a libsndfile SF_STR kind and its
 * text. One constructor takes name/value pairs under FFmpeg's names; the other reads every
 * non-empty string of an open SNDFILE. writeTo puts the tags into a libsndfile handle or, when the
 * writer has none, hands FFmpeg-named pairs to the writer's setTags. Both overloads return how
 * many tags were not kept, and refusalNote turns that count into a message.
 */
#include <sonoloom/audiofile/TagCopier.h>

#include <strings.h>
#include <algorithm>
#include <array>

namespace sonoloom::audiofile {

namespace {

struct TagName {
    int kind;
    const char* name;
};

// libsndfile's tags and FFmpeg's names for them.
constexpr std::array<TagName, 10> kTagNames{{
    {SF_STR_TITLE, "title"},
    {SF_STR_ARTIST, "artist"},
    {SF_STR_ALBUM, "album"},
    {SF_STR_COMMENT, "comment"},
    {SF_STR_DATE, "date"},
    {SF_STR_GENRE, "genre"},
    {SF_STR_TRACKNUMBER, "track"},
    {SF_STR_COPYRIGHT, "copyright"},
    {SF_STR_LICENSE, "license"},
    {SF_STR_SOFTWARE, "encoder"},
}};

}  // namespace

// The result follows kTagNames order, not input order. Names match case-insensitively, the first
// non-empty match per kind wins, and unknown names are dropped; e.g. ("TITLE", "A") then ("title",
// "B") keeps title A.
TagCopier::TagCopier(const std::vector<std::pair<std::string, std::string>>& named) {
    for (const TagName& tag : kTagNames) {
        for (const auto& [name, text] : named) {
            if (strcasecmp(name.c_str(), tag.name) == 0 && !text.empty()) {
                tags.emplace_back(tag.kind, text);
                break;
            }
        }
    }
}

// Kinds read from a SNDFILE that kTagNames lacks produce no entry, and the encoder is left out, so
// the result can be shorter than tags.
std::vector<std::pair<std::string, std::string>> TagCopier::named() const {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [kind, text] : tags) {
        for (const TagName& tag : kTagNames) {
            // The encoder is FFmpeg's to name.
            if (tag.kind == kind && kind != SF_STR_SOFTWARE) {
                result.emplace_back(tag.name, text);
            }
        }
    }
    return result;
}

TagCopier::TagCopier(SNDFILE* input) {
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
        const char* text = sf_get_string(input, kind);
        if (text != nullptr && *text != '\0') {
            tags.emplace_back(kind, text);
        }
    }
}

// Counts each string that sf_set_string rejects; the others stay written.
std::size_t TagCopier::writeTo(SNDFILE* output) const {
    std::size_t refused = 0;
    for (const auto& [kind, text] : tags) {
        refused += sf_set_string(output, kind, text.c_str()) != 0 ? 1 : 0;
    }
    return refused;
}

std::size_t TagCopier::writeTo(AudioFileWriter& output) const {
    if (output.getHandle() != nullptr) {
        return writeTo(output.getHandle());
    }
    const std::vector<std::pair<std::string, std::string>> kept = named();
    output.setTags(kept);
    // The encoder's name is FFmpeg's to write: none refused for it.
    const auto software = static_cast<std::size_t>(std::count_if(
        tags.begin(), tags.end(), [](const auto& tag) { return tag.first == SF_STR_SOFTWARE; }));
    // E.g. tags title, software and a kind absent from kTagNames: 3 - 1 kept - 1 software = 1
    // refused.
    return tags.size() - kept.size() - software;
}

// When every tag is refused the note says the container holds none; otherwise it gives k of n.
std::string TagCopier::refusalNote(std::size_t refused, const std::string& containerName) const {
    if (refused == tags.size()) {
        return std::to_string(refused) + (refused == 1 ? " tag" : " tags") + " not kept (" +
               containerName + " holds none)";
    }
    return std::to_string(refused) + " of " + std::to_string(tags.size()) + " tags not kept (" +
           containerName + " holds only some)";
}

}  // namespace sonoloom::audiofile
