// sonoloom-denoise-manual TEMPLATE OUTPUT: the man page with its OPTIONS section made from the
// option table that the parser and --help read, so that the three cannot drift apart.
#include "app/OptionTable.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sonoloom-denoise-manual TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream input(argv[1]);
    std::ostringstream page;
    bool placed = false;
    for (std::string line; std::getline(input, line);) {
        if (line.find("OPTION TABLE:") != std::string::npos) {
            page << sonoloom::tools::denoise::OptionTable::manualText();
            placed = true;
        } else {
            page << line << '\n';
        }
    }
    if (!input.eof() || !placed) {
        std::cerr << argv[1] << ": cannot read it, or it has no OPTION TABLE line\n";
        return 1;
    }
    std::ofstream output(argv[2]);
    output << page.str();
    return output.flush() ? 0 : 1;
}
