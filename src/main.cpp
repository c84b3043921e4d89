/*
 * Hands the command line to tolvy::run, whose result becomes the exit status.
 */
#include "startup/startup.h"

int main(int argc, char** argv) { return tolvy::run(argc, argv); }
