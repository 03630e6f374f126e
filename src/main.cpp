/*
 * Hands the command line to Shell::run and returns its exit code.
 */
#include "shell.h"

int main(int argc, char *argv[])
{
    return Shell::run(argc, argv);
}
