// What an engine failure means for the verb that met it, in plain words, and
// what the user can do: one table over verb, step, result code and the cause
// a read-only look at the files found (DiskLook.h).
#ifndef QVT_TOOLS_QVTDISK_ERRORTEXT_H
#define QVT_TOOLS_QVTDISK_ERRORTEXT_H

#include <cstdint>
#include <string>

#include "DiskResult.h"

namespace qvt::qvtdisk {

enum class VerbId : std::uint8_t {
  kInfo,
  kExport,
  kWrite,
  kSetParentHint,
  kChild,
  kFoldParent,
  kFoldChain,
  kMap,
  kReparent,
  kMergeMiddle,
  kConsolidate,
  kCommit,
  kCopy,
};

// Where in the verb the failure came.
enum class Step : std::uint8_t {
  kOpen,        // opening the disk the verb works on (copy's SRC, a chain verb's other disk)
  kOpenParent,  // child: opening PARENT
  kOpenRaw,     // write: opening or sizing RAWFILE
  kReadParent,  // the chain verbs: reading CHILD's parent hint before any work
  kCreate,      // creating the new file (export's RAWFILE, child's CHILD, copy's DST)
  kLayout,      // copy: the layout of DST
  kMapVolumes,  // reading the partition table for the trim map
  kWork,        // the verb's engine operation itself
  kPutInPlace,  // putting written copies in place of the live files
};

// What the read-only look at the files found; kUnknown when it found nothing.
enum class Cause : std::uint8_t {
  kUnknown,
  kFileMissing,    // the named file does not exist
  kNoAccess,       // it exists but does not open for reading
  kNotImage,       // no kind the engine reads accepts it
  kQemuChild,      // a child whose descriptor carries a disk database
  kBrokenExtentLine,  // a descriptor line opening with RW/RDONLY/NOACCESS that is no extent line
  kParentMissing,  // the parent a hint names does not exist
  kVhdParentMissing,  // the parent a VHD's locators name does not exist
  kBadHint,        // a parent hint that is no usable Windows path
  kChainLoop,      // a hint that leads back into its own chain
  kChainTooLong,
  kExtentMissing,  // an extent file the descriptor names does not open
  kDamaged,        // the descriptor reads, its extents do not
  kNotChild,       // a base disk where a child is needed
  kNotVmdk,        // a disk image of another kind where a VMDK is needed
  kSizeMismatch,   // two disks whose capacities differ
  kTargetExists,   // a file the verb would create exists
  kWrongParent,    // a disk named as CHILD's parent that CHILD's hint does not name
};

struct Diagnosis {
  Cause cause = Cause::kUnknown;
  std::string disk;    // the disk (or file) at fault, native form
  std::string parent;  // the parent or extent file it names, native form
  std::string hint;    // its parent hint as written, UTF-8
  std::string detail;  // sizes and the like, ready to print
  bool inChain = false;  // the disk at fault lies below the one the verb named
};

// The failure in the verb's terms. `subject`, `other` and `target` are the
// verb's paths as the user wrote them (empty where the verb has none).
struct FailureContext {
  VerbId verb;
  Step step;
  std::string subject;
  std::string other;
  std::string target;
};

FailureContext At(VerbId verb, Step step, const std::string& subject,
                  const std::string& other = std::string(),
                  const std::string& target = std::string());

struct Explanation {
  std::string meaning;  // what the code means here
  std::string advice;   // what to do; may be empty
};

Explanation Explain(const FailureContext& context, DiskResult result, const Diagnosis& diagnosis);

}  // namespace qvt::qvtdisk

#endif
