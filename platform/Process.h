// The process as the system starts it: its standard streams.
#pragma once

// Puts the null device in place of any standard stream (input, output,
// error) that the run was started without, so that no file the program
// opens later takes a standard stream's number and receives the console text.
void OpenNullForClosedStandardStreams();
