// The program's start-up: builds the desktop shell with its plug-ins and hooks, creates the
// application context on a thread of its own and runs the main loop. A second launch hands over
// to the running instance and ends.
//
// Exit codes: 0 after the main loop ends (or after a hand-over), 101 when the context or the
// application cannot be built, with the reason on standard error.
#pragma once

#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/page_files.h"
#include "shell/app_context.h"

namespace talvora {

// main's steps. `argv[0]` and "--automation" (WebDriver mode: no single instance) are the only
// arguments looked at.
int run_talvora(int argc, char** argv);

// The body of the start-up thread: the context, or, when it cannot be built, the reports on
// standard error and the process's end with exit code 101.
AppContext run_context_creation(const platform::PageFileTable& page_files);

// The single-instance callback: brings the main window back; the arguments and the working
// folder of the later launch are not used.
void on_second_instance(platform::Application& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace talvora
