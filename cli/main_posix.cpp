/*
 * Sets up signal handling, then hands the arguments, standard descriptors, streams and sound
 * launcher to runcli, whose result becomes the exit status.
 */
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "app/outputfile.h"
#include "app/platform.h"
#include "app/player.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
    kelvox::ignorefilesizesignal();
    kelvox::removetemponsignals();
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is reported as a write error
    const char* player = std::getenv("KELVOX_PLAYER");
    kelvox::SoundPlayer launcher(player ? player : "");
    // Descriptor 2 decides about progress, so redirecting standard output alone keeps it.
    const kelvox::CliIo io{0, 1, &std::cout, &std::cerr, &launcher, ::isatty(2) == 1, kelvox::configpath()};
    return kelvox::runcli(std::vector<std::string>(argv + 1, argv + argc), io);
}
