// qvt_demo_tree's entry on POSIX: the folder is a native path, shown to the
// program as drive Z: like Wine does.
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoTreeCommand.h"
#include "PlatformFile.h"

int main(int argc, char** argv) {
  // The configuration files are written in the locale's charset, the
  // system's "ANSI code page" here.
  std::setlocale(LC_ALL, "");
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) {
    std::string text = argv[i];
    if (i == 1) {
      std::error_code failed;
      const std::filesystem::path full = std::filesystem::absolute(text, failed);
      if (!failed) text = full.lexically_normal().string();
    }
    args.push_back(qvt::platform::WindowsPathFromNative(text));
  }
  std::string out;
  std::string err;
  const int status = qvt::demotree::RunDemoTreeCommand(args, &out, &err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}
