/*
 * Builds an ordered, duplicate-free list of search directories from a colon-separated path plus
 * fixed directories, and turns that list into candidate files for the plug-in and its module. join
 * resolves "." and ".." of the relative part lexically, without touching the file system.
 * firstExisting picks the first candidate that the caller's test accepts, so the class itself
 * never looks at files.
 */
#include "plugin/PluginLocator.h"

#include <algorithm>
#include <sstream>

namespace sonoloom::denoise {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    // The size check keeps a lone "/" as the root: "/" stays "/", while "/opt/x//" becomes
    // "/opt/x".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/x" has its slash at index 0, so its directory is "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PluginLocator::PluginLocator(const std::string& executableDirectory, const std::string& searchPath,
                             const std::string& installedPluginDirectory) {
    std::istringstream entries(searchPath);
    std::string entry;
    // getline splits "a::b" into "a", "" and "b", and add drops the empty entry; a trailing colon
    // yields no extra entry.
    while (std::getline(entries, entry, ':')) {
        add(entry);
    }
    add(executableDirectory);
    add(join(executableDirectory, installedPluginDirectory));
}

PluginLocator::PluginLocator(const std::string& searchPath,
                             const std::vector<std::string>& searchDirectories) {
    std::istringstream entries(searchPath);
    std::string entry;
    while (std::getline(entries, entry, ':')) {
        add(entry);
    }
    for (const std::string& directory : searchDirectories) {
        add(directory);
    }
}

void PluginLocator::add(const std::string& directory) {
    if (directory.empty()) {
        return;
    }
    const std::string normalised = withoutTrailingSlashes(directory);
    // The linear search keeps a directory at its first position, so a duplicate never changes the
    // order of precedence.
    if (std::find(directories.begin(), directories.end(), normalised) == directories.end()) {
        directories.push_back(normalised);
    }
}

std::string PluginLocator::join(const std::string& directory, const std::string& relative) {
    if (!relative.empty() && relative.front() == '/') {
        return withoutTrailingSlashes(relative);
    }
    std::string result = withoutTrailingSlashes(directory);
    std::istringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".") {
            continue;
        }
        const std::size_t slash = result.find_last_of('/');
        const std::string last = slash == std::string::npos ? result : result.substr(slash + 1);
        // Traced: "/opt/x/bin" + "../lib": ".." sees last "bin" and cuts to "/opt/x", then "lib"
        // gives "/opt/x/lib". A ".." that follows "." or ".." cannot be cancelled, so it is kept:
        // "." + ".." gives "..", and ".." + ".." gives "../..".
        if (part == ".." && !last.empty() && last != "." && last != "..") {
            // "/usr" goes up to "/", "bin" to ".".
            result =
                slash == std::string::npos ? "." : (slash == 0 ? "/" : result.substr(0, slash));
        } else if (part == ".." && result == "/") {
            // The root's parent is the root.
        } else {
            // "." + "x" keeps its "./": dlopen takes a name without a slash as a bare name.
            if (result == ".") {
                result = part == ".." ? ".." : "./" + part;
            } else {
                // Appending to the root avoids a double slash: "/" + "lib" gives "/lib", not
                // "//lib".
                result = result == "/" ? "/" + part : result + "/" + part;
            }
        }
    }
    return result;
}

std::vector<std::string> PluginLocator::pluginCandidates(const std::string& explicitPath,
                                                         const std::string& libraryName) const {
    if (!explicitPath.empty()) {
        return {explicitPath};
    }
    std::vector<std::string> candidates;
    for (const std::string& directory : directories) {
        candidates.push_back(join(directory, libraryName));
    }
    return candidates;
}

std::vector<std::string> PluginLocator::moduleCandidates(const std::string& loadedPluginPath,
                                                         const std::string& moduleName) const {
    // The plug-in's own directory comes first even when it is not a search directory; a bare
    // plug-in name has directory ".", giving "./" + moduleName. A search directory that yields the
    // same path is skipped.
    std::vector<std::string> candidates{join(directoryOf(loadedPluginPath), moduleName)};
    for (const std::string& directory : directories) {
        const std::string candidate = join(directory, moduleName);
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
            candidates.push_back(candidate);
        }
    }
    return candidates;
}

std::optional<std::string> PluginLocator::firstExisting(
    const std::vector<std::string>& candidates,
    const std::function<bool(const std::string&)>& exists) {
    // An empty candidate list gives nullopt.
    for (const std::string& candidate : candidates) {
        if (exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace sonoloom::denoise
