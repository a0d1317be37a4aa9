#pragma once

// Runs the windowed application; returns its exit code.
int runWindowedApplication(int argc, char **argv);
