// pellora-cli: Pellora from a terminal, with or without the window. Qt Core only (+ Network
// and the credential store's D-Bus): it runs without a display.
#include "cli/cli_main.h"

int main(int argc, char *argv[]) { return CliMain::main(argc, argv); }
