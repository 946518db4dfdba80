// Records the file layer's flushes and name changes while it lives, each as
// one line of base names ("flush a.vmdk_QVT_TEMP", "move a.vmdk_QVT_TEMP
// a.vmdk"), so that a test can check their order. Header only: it needs the
// engine, which not every user of the test support links.
#ifndef QVT_TESTS_SUPPORT_FILECALLLOG_H
#define QVT_TESTS_SUPPORT_FILECALLLOG_H

#include <algorithm>
#include <string>
#include <vector>

#include "FileLayer.h"

namespace qvt::test {

class FileCallLog {
 public:
  FileCallLog() { ObserveFileCalls(&Record, this); }
  ~FileCallLog() { ObserveFileCalls(nullptr, nullptr); }
  FileCallLog(const FileCallLog&) = delete;
  FileCallLog& operator=(const FileCallLog&) = delete;

  const std::vector<std::string>& Calls() const { return calls_; }
  // How many calls of this kind were made ("flush", "move", ...).
  std::size_t Count(const std::string& verb) const {
    return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
      return c.compare(0, verb.size() + 1, verb + " ") == 0;
    }));
  }

 private:
  static std::string Base(const char* path) {
    const std::string p(path);
    const std::size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
  }
  static const char* Verb(FsCall call) {
    switch (call) {
      case FsCall::kFlush: return "flush";
      case FsCall::kFlushFolder: return "flush-folder";
      case FsCall::kMove: return "move";
      case FsCall::kMoveReplacing: return "move-replacing";
      case FsCall::kDelete: return "delete";
      case FsCall::kRecycle: return "recycle";
    }
    return "?";
  }
  static void Record(FsCall call, const char* path, const char* to, void* context) {
    std::string line = std::string(Verb(call)) + " " + Base(path);
    if (to != nullptr) line += " " + Base(to);
    static_cast<FileCallLog*>(context)->calls_.push_back(line);
  }

  std::vector<std::string> calls_;
};

}  // namespace qvt::test

#endif
