/*
 * Hands the command line to run_program and exits with its result.
 */
#include "main/run.hpp"

int main(int argc, char** argv) { return brinvalk::cli::run_program(argc, argv); }
