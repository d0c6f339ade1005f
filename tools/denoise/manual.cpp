// sonoloom-denoise-manual TEMPLATE OUTPUT: the man page with its OPTIONS and EXIT STATUS sections
// made from the tables that the parser and --help read, so that the three cannot drift apart.
#include "app/ExitStatusTable.h"
#include "app/OptionTable.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using sonoloom::tools::denoise::ExitStatusTable;
using sonoloom::tools::denoise::OptionTable;

// A generated part and the comment line of the template that it replaces.
struct GeneratedPart {
    const char* marker;
    std::string (*text)();
    bool placed;
};

// The template with its marker lines replaced; false when it cannot be read.
bool fillIn(std::istream& input, std::ostream& page, GeneratedPart (&parts)[2]) {
    for (std::string line; std::getline(input, line);) {
        bool generated = false;
        for (GeneratedPart& part : parts) {
            if (!generated && line.find(part.marker) != std::string::npos) {
                page << part.text();
                part.placed = generated = true;
            }
        }
        if (!generated) {
            page << line << '\n';
        }
    }
    return input.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sonoloom-denoise-manual TEMPLATE OUTPUT\n";
        return 2;
    }
    GeneratedPart parts[] = {{"OPTION TABLE:", &OptionTable::manualText, false},
                             {"EXIT STATUS TABLE:", &ExitStatusTable::manualText, false}};
    std::ifstream input(argv[1]);
    std::ostringstream page;
    const bool read = fillIn(input, page, parts);
    for (const GeneratedPart& part : parts) {
        if (!read || !part.placed) {
            std::cerr << argv[1] << ": cannot read it, or it has no " << part.marker << " line\n";
            return 1;
        }
    }
    std::ofstream output(argv[2]);
    output << page.str();
    return output.flush() ? 0 : 1;
}
