// The whole program behind main(): arguments, help, the run and its exit code. A test twin
// passes `configure` to point the program at its own services before anything runs.
#pragma once

namespace CliMain {
int main(int argc, char *argv[], void (*configure)() = nullptr);
}
