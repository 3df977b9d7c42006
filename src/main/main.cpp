// Talvora's entry: everything happens in the start-up steps and the hooks they install.
#include "shell/native_heap.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // Before the shell, the web view or the command pool start a thread.
  talvora::limit_native_heap();
  return talvora::run_talvora(argc, argv);
}
