// qvt_demo_tree's entry on Windows (and under Wine, which is how run.sh
// uses it): arguments in UTF-16, messages written as UTF-8 bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "DemoTreeCommand.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string out;
  std::string err;
  const int status = qvt::demotree::RunDemoTreeCommand(args, &out, &err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}
