/*
 * Gathers the run's inputs from three sources, in this order: command-line paths, directories
 * walked when --recursive is set, and the lines of a --files-from list. TreeWalker walks a
 * directory depth first. It follows links and records each directory by device and inode, so link
 * loops, second links and the excluded output directory are all skipped. readList and
 * relativePathOf work out each listed entry's opening path and its output-relative path. Inputs
 * are not de-duplicated.
 */
#include "app/InputCollector.h"

#include "common/JsonFieldReader.h"
#include "common/ToolError.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

namespace fs = std::filesystem;

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The stat follows symbolic links, so a link to a directory counts as a directory. A dangling link
// fails here.
bool statFollowing(const fs::path& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool startsWithParent(const fs::path& path) {
    return !path.empty() && *path.begin() == "..";
}

class TreeWalker {
public:
    TreeWalker(const fs::path& root, bool raw, const std::string& excludedDirectory)
        : root(root), raw(raw) {
        struct stat status {};
        if (!excludedDirectory.empty() && statFollowing(excludedDirectory, status)) {
            // Matching by device and inode catches the excluded directory however its path is
            // spelled.
            excluded = FileId(status.st_dev, status.st_ino);
            hasExcluded = true;
        }
    }

    std::vector<CollectedInput> run() {
        struct stat status {};
        if (!statFollowing(root, status)) {
            // errno still holds the value stat set, because nothing runs between the failed call
            // and this line.
            throw ToolError(errno == ENOENT ? ExitCode::InputMissing : ExitCode::InputUnreadable,
                            root.string() + ": " + std::strerror(errno));
        }
        // The root is marked as visited first, so a link inside the tree that points back at the
        // root is not walked again.
        visited.insert(FileId(status.st_dev, status.st_ino));
        visit(root, fs::path());
        std::sort(found.begin(), found.end(), [](const CollectedInput& a, const CollectedInput& b) {
            return a.relativePath < b.relativePath;
        });
        return std::move(found);
    }

private:
    void visit(const fs::path& directory, const fs::path& relative) {
        std::error_code error;
        fs::directory_iterator entries(directory, error);
        if (error) {
            throw ToolError(ExitCode::InputUnreadable,
                            directory.string() + ": cannot read the directory: " + error.message());
        }
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : entries) {
            names.push_back(entry.path().filename().string());
        }
        // The walk order does not matter (the result is sorted), but which of two links to one
        // directory is walked does: the first in byte order, on every machine.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (name.empty() || name[0] == '.') {
                continue;
            }
            const fs::path path = directory / name;
            struct stat status {};
            if (statFollowing(path, status) && S_ISDIR(status.st_mode)) {
                const FileId id(status.st_dev, status.st_ino);
                // A failed insert means this directory identity was already walked through an
                // earlier name.
                if ((hasExcluded && id == excluded) || !visited.insert(id).second) {
                    continue;
                }
                visit(path, relative / name);
            } else if (InputCollector::hasAudioExtension(name, raw)) {
                // A dangling link is kept: its job reports it missing.
                found.push_back({path.string(), (relative / name).generic_string()});
            }
        }
    }

    fs::path root;
    bool raw;
    FileId excluded{};
    bool hasExcluded = false;
    std::set<FileId> visited;
    std::vector<CollectedInput> found;
};

}  // namespace

bool InputCollector::hasAudioExtension(const std::string& fileName, bool raw) {
    static const std::set<std::string> audio = {"wav", "wave", "flac", "ogg",  "oga", "opus",
                                                "mp3", "aif",  "aiff", "aifc", "au",  "snd",
                                                "caf", "w64",  "rf64", "voc",  "sd2", "m4a"};
    const std::size_t dot = fileName.find_last_of('.');
    // A dot at position 0, as in ".wav", is a hidden name and not an extension.
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    // The extension is compared in lower case, so "Take.WAV" matches "wav".
    const std::string extension = lowerCase(fileName.substr(dot + 1));
    return audio.count(extension) != 0 || (raw && (extension == "raw" || extension == "pcm"));
}

// Only absolute entries are made relative to the base. With base "/data/set", "/data/set/a/b.wav"
// gives "a/b.wav". A relative entry such as "../x.wav" starts with "..", so it falls back to
// "x.wav".
std::string InputCollector::relativePathOf(const std::string& entry,
                                           const std::string& baseDirectory) {
    const fs::path path = fs::path(entry).lexically_normal();
    fs::path relative = path;
    if (path.is_absolute()) {
        const fs::path base = fs::absolute(baseDirectory.empty() ? "." : baseDirectory);
        relative = path.lexically_relative(base.lexically_normal());
    }
    // A path that normalizes to "." or ends in a separator has no usable file name under the base.
    // It falls through to the bare-name case.
    const bool below = !relative.empty() && relative != "." && !startsWithParent(relative) &&
                       relative.is_relative() && relative.has_filename();
    if (below) {
        return relative.generic_string();
    }
    // Outside the folder: flat, under the file name alone.
    const std::string name = path.filename().string();
    // A name that is empty, "." or ".." would name no file of its own, so it becomes "unnamed".
    return name.empty() || name == "." || name == ".." ? "unnamed" : name;
}

std::vector<CollectedInput> InputCollector::readList(std::istream& list,
                                                     const std::string& baseDirectory,
                                                     const std::string& listName) {
    std::vector<CollectedInput> inputs;
    std::string line;
    // Line numbers start at 1, as editors count them, for the error messages.
    for (std::size_t number = 1; std::getline(list, line); ++number) {
        // Stripping the carriage return lets lists saved with CRLF line ends work.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) {
            continue;
        }
        std::string entry = line;
        // Only a line whose first non-blank character is '{' is read as JSON. Any other line is a
        // path, taken whole.
        if (line[first] == '{') {
            const auto malformed = [&](const std::string& why) {
                return ToolError(ExitCode::InputUnreadable,
                                 listName + ":" + std::to_string(number) + ": " + why);
            };
            std::optional<std::string> path;
            try {
                path = JsonFieldReader::stringField(line, "audio_filepath");
            } catch (const std::invalid_argument& error) {
                throw malformed(std::string("malformed JSON: ") + error.what());
            }
            if (!path || path->empty()) {
                throw malformed(path ? "\"audio_filepath\" is empty" : "no \"audio_filepath\"");
            }
            entry = *path;
        }
        if (entry.find('\0') != std::string::npos) {
            // Printed or opened, the path would end at the NUL: a NUL-separated list, or a
            // name that means another file than it says.
            throw ToolError(ExitCode::InputUnreadable,
                            listName + ":" + std::to_string(number) +
                                ": a NUL character inside a path (lists hold one path a line)");
        }
        CollectedInput input;
        const fs::path entryPath(entry);
        // A listed "-" is a file of that name, never standard input.
        const std::string base = baseDirectory.empty() && entry == "-" ? "." : baseDirectory;
        input.path =
            entryPath.is_absolute() || base.empty() ? entry : (fs::path(base) / entryPath).string();
        input.relativePath = relativePathOf(entry, baseDirectory);
        inputs.push_back(std::move(input));
    }
    // bad() is set only by a read failure. Reaching the end of the list sets eof and fail, which
    // are not errors here.
    if (list.bad()) {
        throw ToolError(ExitCode::InputUnreadable, listName + ": read error");
    }
    return inputs;
}

std::vector<CollectedInput> InputCollector::walk(const std::string& root, bool raw,
                                                 const std::string& excludedDirectory) {
    return TreeWalker(root, raw, excludedDirectory).run();
}

std::vector<CollectedInput> InputCollector::collect(const Sources& sources,
                                                    std::istream& standardInput) {
    std::vector<CollectedInput> inputs;
    for (const std::string& path : sources.paths) {
        std::error_code error;
        // The error_code form keeps a missing path from throwing at this point. The path goes on
        // as a plain input, and its job reports it.
        if (sources.recursive && path != "-" && fs::is_directory(path, error)) {
            std::vector<CollectedInput> walked = walk(path, sources.raw, sources.excludedDirectory);
            inputs.insert(inputs.end(), walked.begin(), walked.end());
        } else {
            // A plain file's output name is its bare file name. "-" stays "-".
            inputs.push_back({path, path == "-" ? path : fs::path(path).filename().string()});
        }
    }
    if (sources.filesFrom == "-") {
        // A list read from standard input has no folder, so its relative entries stay relative to
        // the working directory.
        std::vector<CollectedInput> listed = readList(standardInput, "", "standard input");
        inputs.insert(inputs.end(), listed.begin(), listed.end());
    } else if (!sources.filesFrom.empty()) {
        std::ifstream list(sources.filesFrom);
        if (!list) {
            throw ToolError(errno == ENOENT ? ExitCode::InputMissing : ExitCode::InputUnreadable,
                            sources.filesFrom + ": cannot open the list: " + std::strerror(errno));
        }
        // A list named "list.txt" has an empty parent path, so its entries resolve against the
        // working directory.
        const std::string base = fs::path(sources.filesFrom).parent_path().string();
        std::vector<CollectedInput> listed = readList(list, base, sources.filesFrom);
        inputs.insert(inputs.end(), listed.begin(), listed.end());
    }
    return inputs;
}

}  // namespace sonoloom::tools::denoise
