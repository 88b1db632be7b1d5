#pragma once

// murkglass-bench's commands for the strong format (StrongCommands.cpp).

inline constexpr int kNotAStrongCommand = -1;
// Runs the command when it is one of the strong format's (lock --strong, or unlock or
// decrypt-to of a "002" file) and gives its exit code; kNotAStrongCommand otherwise.
int runStrongCommand(int argc, char **argv);
