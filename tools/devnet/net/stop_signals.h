// SIGINT and SIGTERM end the event loop (instead of the process), so that what the program
// set up is torn down on the way out.
#pragma once

// Call once, after the QCoreApplication exists.
void quitEventLoopOnStopSignals();
// A stop signal came (also one that came before the event loop ran).
bool stopRequested();
