#pragma once

#include <istream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One input of a run.
struct CollectedInput {
    // What the tool opens: as given on the command line, or joined to the walked directory or to
    // the list's folder (relative stays relative).
    std::string path;
    // Where its output goes under -o DIR, '/'-separated: the path below the walked directory or
    // the list's folder, or the bare file name for everything else. Never absolute and never
    // with a ".." part, so an output cannot land outside -o DIR. Shards are chosen by it.
    std::string relativePath;
};

// Turns the command line's inputs into the list of files to process: plain files as they are,
// directories walked (with --recursive), and the entries of a --files-from list. Walked
// directories give their audio files, by extension, in byte order of the relative path.
class InputCollector {
public:
    struct Sources {
        std::vector<std::string> paths;  // from the command line
        bool recursive = false;
        std::string filesFrom;  // empty: none; "-": standard input
        bool raw = false;       // --raw: walks also take .raw and .pcm files
        // A directory never walked into: -o DIR, when it lies inside a walked tree, so a re-run
        // does not take the outputs for inputs.
        std::string excludedDirectory;
    };

    // Throws ToolError: InputMissing when a list or a walked directory does not exist,
    // InputUnreadable when one cannot be read or a list line is malformed.
    static std::vector<CollectedInput> collect(const Sources& sources, std::istream& standardInput);

    // Audio files below `root`, depth first, sorted. Hidden names (a leading '.') are skipped,
    // which also keeps the temporary files of a run in progress out. Symbolic links are followed; a
    // directory already walked (a link loop, or a second link to it) is not walked again.
    static std::vector<CollectedInput> walk(const std::string& root, bool raw,
                                            const std::string& excludedDirectory);

    // Entries of a list: one path a line, or one JSON object a line with the path in
    // "audio_filepath"; blank lines are skipped. Relative paths are taken relative to
    // `baseDirectory` (empty: the working directory). `listName` names the list in messages.
    static std::vector<CollectedInput> readList(std::istream& list,
                                                const std::string& baseDirectory,
                                                const std::string& listName);

    // Whether a file name has an extension that libsndfile reads, or M4A's (case-insensitive): a
    // file that is also written under its own name below -o DIR.
    static bool hasAudioExtension(const std::string& fileName, bool raw);

    // Where an entry of a list goes under -o DIR: its path below `baseDirectory` when it lies
    // there, else its bare file name.
    static std::string relativePathOf(const std::string& entry, const std::string& baseDirectory);
};

}  // namespace sonoloom::tools::denoise
