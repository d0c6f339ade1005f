#pragma once

#include <sys/types.h>

#include <string>

namespace sonoloom::audiofile {

// What an output path names, which decides how it is written, as ffmpeg and sox do: a new or
// regular file is replaced whole (through a symlink: its target, in the target's folder), a FIFO
// or character device is opened and streamed into, and anything else is refused.
class OutputPathKind {
public:
    enum class Kind {
        File,         // missing or a regular file
        Stream,       // a FIFO or a character device
        Unsupported,  // a socket, a block device or a directory
    };

    struct Classified {
        Kind kind = Kind::File;
        // Symlinks followed: where the file is written, or the special file that is opened.
        std::string path;
        bool exists = false;
        // Of an existing regular file, for its replacement.
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        // For an unsupported one: "a socket", "a block device", "a directory".
        std::string description;
    };

    static Classified classify(const std::string& path);
};

}  // namespace sonoloom::audiofile
