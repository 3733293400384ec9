// The program with its window: the one entry the process has. Everything GTK and
// WebKit stays behind this function.
#pragma once

namespace tov::shell {

// Starts the program and runs its window until it is closed; returns the process's exit
// status only when start-up fails before the window exists, and ends the process itself
// otherwise.
int run(int argc, char** argv);

}  // namespace tov::shell
