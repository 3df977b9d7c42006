// Talvora's entry: everything happens in the start-up steps and the hooks they install.
#include "shell/startup.h"

int main(int argc, char** argv) { return talvora::run_talvora(argc, argv); }
