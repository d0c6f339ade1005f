// Writes the LV2 bundle's manifest.ttl and description at build time:
//   sonoloom-live-turtle BUNDLE_DIR BINARY_NAME
#include "TurtleWriter.h"

#include <fstream>
#include <iostream>
#include <string>

// The manifest names the description by a bare file name, since both files sit in the bundle
// directory.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sonoloom-live-turtle BUNDLE_DIR BINARY_NAME\n";
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string description = "sonoloom-denoise.ttl";
    std::ofstream manifest(bundle + "/manifest.ttl");
    manifest << sonoloom::live::TurtleWriter::manifest(argv[2], description);
    std::ofstream plugins(bundle + "/" + description);
    plugins << sonoloom::live::TurtleWriter::description();
    // Returns 1 when either stream failed to open or write. Both files are still attempted.
    return manifest && plugins ? 0 : 1;
}
