/*
 * Runs the demo-tree command: the whole command line is checked (four arguments, an absolute
 * folder, three stamps) before anything is built. The folder then loses any trailing backslash and
 * goes to BuildDemoTree, and on success the report counts the machines by walking the tree it
 * returned.
 */
#include "DemoTreeCommand.h"

#include <functional>

#include "DemoTree.h"
#include "PathRules.h"
#include "TextForms.h"

namespace qvt::demotree {

namespace {

const char kUsage[] =
    "usage: qvt_demo_tree DEMO-FOLDER STAMP1 STAMP2 STAMP3\n"
    "  DEMO-FOLDER: absolute Windows path whose vm folder holds base.vmdk\n"
    "  STAMPn: when child n was made, YYYYMMDDhhmmss (three different times)\n";

// The node itself plus all its descendants, recursively: a root with three leaf children gives 4.
std::size_t CountNodes(const CQVTNode& node) {
  std::size_t count = 1;
  for (const auto& child : node.children) count += CountNodes(*child);
  return count;
}

}  // namespace

int RunDemoTreeCommand(const std::vector<std::wstring>& args, std::string* out,
                       std::string* err) {
  ChildTimes times{};
  bool ok = args.size() == 4 && IsAbsolutePath(args[0]);
  // Parsing stops at the first stamp that fails, and any failure leads to the usage text.
  for (std::size_t i = 0; ok && i < times.size(); ++i) ok = ParseStamp(args[i + 1], &times[i]);
  if (!ok) {
    *err += kUsage;
    return 2;
  }
  std::wstring folder = args[0];
  // BuildDemoTree takes the folder without a trailing backslash; the success message joins the
  // document name to it with one.
  StripTrailingBackslash(&folder);
  std::shared_ptr<CQVTNode> root;
  std::wstring error;
  if (!BuildDemoTree(folder, times, &root, &error)) {
    *err += "qvt_demo_tree: " + WideToUtf8(error) + "\n";
    return 1;
  }
  *out += "qvt_demo_tree: " + std::to_string(CountNodes(*root)) + " machines in " +
          WideToUtf8(folder + L"\\" + kDocumentName) + "\n";
  return 0;
}

}  // namespace qvt::demotree
