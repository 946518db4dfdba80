// qvt_demo_tree's command line, shared by the entries of each system.
#ifndef QVT_TOOLS_DEMOTREE_DEMOTREECOMMAND_H
#define QVT_TOOLS_DEMOTREE_DEMOTREECOMMAND_H

#include <string>
#include <vector>

namespace qvt::demotree {

// qvt_demo_tree DEMO-FOLDER STAMP STAMP STAMP: `args` without the program
// name, DEMO-FOLDER as an absolute Windows path. Messages go to `out` and
// `err` as UTF-8. 0 built, 1 failed, 2 usage error.
int RunDemoTreeCommand(const std::vector<std::wstring>& args, std::string* out,
                       std::string* err);

}  // namespace qvt::demotree

#endif
