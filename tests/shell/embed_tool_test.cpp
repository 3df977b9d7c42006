// The build's page embedder: it takes exactly the six files of the page's build and refuses any
// other set clearly, so a changed page build cannot silently ship a file that is never served.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace talvora {
namespace {

// The status is what pclose returns, a wait status and not a plain exit code, so the tests only
// compare it with 0. It stays -1 when the command could not be started.
struct ToolRun {
  int status;
  std::string output;
};

// The paths are quoted for the shell so that blanks in them do not split the arguments. Error
// output is joined to standard output because popen reads just the latter, and the refusal tests
// search the output for the tool's messages.
ToolRun embed(const std::filesystem::path& dist, const std::filesystem::path& out) {
  std::string command = std::string("'") + TALVORA_EMBED_TOOL + "' page '" + dist.string() +
                        "' '" + out.string() + "' 2>&1";
  ToolRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  // A line longer than 511 characters arrives in several pieces, which the appending joins again.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // All output is read before pclose waits for the tool; waiting first could block both sides once
  // the pipe is full.
  run.status = pclose(pipe);
  return run;
}

// The refusal cases each start from this accepted set and change one thing. The hashed names
// contain '_' and '-', so the tool's name patterns must allow both.
void write_page(testing::TempDir& dir) {
  dir.write("dist/index.html", "<script src=\"./theme-init.js\"></script>");
  dir.write("dist/theme-init.js", "document.documentElement.dataset.theme = 'light';");
  dir.write("dist/logo.png", "\x89PNG");
  dir.write("dist/assets/index-Ab12_-xY.css", "body{}");
  dir.write("dist/assets/index-Cd34_-zW.js", "new Worker('parser.worker-Ef56.js')");
  dir.write("dist/assets/parser.worker-Ef56_-aB.js", "onmessage = () => {}");
}

TEST(EmbedToolTest, EmbedsTheSixFilesOfAPageBuild) {
  testing::TempDir dir;
  write_page(dir);
  ToolRun run = embed(dir.path() / "dist", dir.path() / "page.cpp");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string source = testing::read_file(dir.path() / "page.cpp");
  // The paths are searched for with their quotes and leading slash, as string literals in the
  // generated source.
  for (const char* path : {"\"/index.html\"", "\"/theme-init.js\"", "\"/logo.png\"",
                           "\"/assets/index-Ab12_-xY.css\"", "\"/assets/index-Cd34_-zW.js\"",
                           "\"/assets/parser.worker-Ef56_-aB.js\""}) {
    EXPECT_NE(source.find(path), std::string::npos) << path;
  }
}

TEST(EmbedToolTest, RefusesAnyOtherSetOfFiles) {
  struct Case {
    const char* name;
    void (*change)(testing::TempDir&);
    const char* message;
  };
  // A second index-*.js inside assets fits the main script's pattern and gets the message about
  // two files, while the same name outside assets is merely unexpected.
  const Case cases[] = {
      {"extra file", [](testing::TempDir& d) { d.write("dist/robots.txt", "x"); },
       "unexpected file in the page's build: robots.txt"},
      {"source map", [](testing::TempDir& d) { d.write("dist/assets/index-Cd34_-zW.js.map", "{}"); },
       "unexpected file in the page's build: assets/index-Cd34_-zW.js.map"},
      {"second main script", [](testing::TempDir& d) { d.write("dist/assets/index-Zz99.js", ""); },
       "the page's build holds two main script files"},
      {"missing worker",
       [](testing::TempDir& d) {
         std::filesystem::remove(d.path() / "dist/assets/parser.worker-Ef56_-aB.js");
       },
       "has no worker script"},
      {"script outside assets", [](testing::TempDir& d) { d.write("dist/index-Zz99.js", ""); },
       "unexpected file in the page's build: index-Zz99.js"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one change, or an output file, from reaching the next.
    testing::TempDir dir;
    write_page(dir);
    c.change(dir);
    ToolRun run = embed(dir.path() / "dist", dir.path() / "page.cpp");
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
    // A refusal must leave no output, or a later build step could pick up an incomplete page.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "page.cpp")) << c.name;
  }
  testing::TempDir empty;
  ToolRun run = embed(empty.path() / "missing", empty.path() / "page.cpp");
  EXPECT_NE(run.status, 0);
}

}  // namespace
}  // namespace talvora
