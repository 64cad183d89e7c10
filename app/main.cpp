#include "app/kelmotra_run.h"

int main(int argc, char** argv) { return kelmotra::run_program(argc, argv); }
