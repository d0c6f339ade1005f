/*
 * Carries a file's text tags (every libsndfile string kind from SF_STR_FIRST to SF_STR_LAST) from
 * input to output. The constructor reads the non-empty tags once, writeTo sets them on an output
 * and counts how many it refused, and refusalNote words that count.
 */
#include "audio_io/TagCopier.h"

namespace sonoloom::tools::denoise {

TagCopier::TagCopier(SNDFILE* input) {
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
        const char* text = sf_get_string(input, kind);
        // Absent and empty strings are both dropped, so the count of tags only includes ones with
        // text to copy.
        if (text != nullptr && *text != '\0') {
            tags.emplace_back(kind, text);
        }
    }
}

std::size_t TagCopier::writeTo(SNDFILE* output) const {
    std::size_t refused = 0;
    for (const auto& [kind, text] : tags) {
        // sf_set_string returns non-zero when it refuses a tag; the loop still tries every
        // remaining tag, so a refusal loses only that one.
        refused += sf_set_string(output, kind, text.c_str()) != 0 ? 1 : 0;
    }
    return refused;
}

std::string TagCopier::refusalNote(std::size_t refused, const std::string& containerName) const {
    // Example: with 3 tags read, 3 refused gives "3 tags not kept (X holds none)", while 1 refused
    // gives "1 of 3 tags not kept (X holds only some)".
    if (refused == tags.size()) {
        return std::to_string(refused) + (refused == 1 ? " tag" : " tags") + " not kept (" +
               containerName + " holds none)";
    }
    return std::to_string(refused) + " of " + std::to_string(tags.size()) + " tags not kept (" +
           containerName + " holds only some)";
}

}  // namespace sonoloom::tools::denoise
