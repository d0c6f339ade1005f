#include "app/DenoiseApp.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    sonoloom::tools::denoise::DenoiseApp app;
    return app.run(arguments);
}
