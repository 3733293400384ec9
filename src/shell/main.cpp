/*
 * Entry point: hands the unchanged command line to run and returns its status.
 */
#include "shell/shell.h"

int main(int argc, char** argv) {
  return tov::shell::run(argc, argv);
}
