/*
 * Turns a failure into a meaning and an advice line for the user by matching it against a single
 * ordered table. Each row names the verbs and steps it covers as bitmasks, along with a result
 * code or any code, and a cause found by the look at the files. Explain searches first with the
 * diagnosed cause and then with kUnknown, takes the first row that matches, and fills that row's
 * placeholders from the failure's paths and the diagnosis. A fault found below the disk the user
 * named is prefixed as a fault of that disk's chain.
 */
#include "ErrorText.h"

namespace qvt::qvtdisk {
namespace {

// Each VerbId becomes one bit, so a row lists its verbs as a mask and a match is a single AND; an
// enumerator with value 3 gives 0x8. Every enumerator must be below 32 to fit the mask.
constexpr std::uint32_t Bit(VerbId v) { return 1u << static_cast<unsigned>(v); }
// The same scheme for steps, so a row can cover several steps, as the copy rows do with kLayout
// and kWork.
constexpr std::uint32_t Bit(Step s) { return 1u << static_cast<unsigned>(s); }

// All bits set, so the row matches whatever verb the context names.
constexpr std::uint32_t kAnyVerb = 0xFFFFFFFFu;
// All bits set, so the row matches whatever step the context names.
constexpr std::uint32_t kAnyStep = 0xFFFFFFFFu;
// Matches reads DISK_OK in a row as any code, so no row can ask for DISK_OK itself.
constexpr DiskResult kAnyResult = DISK_OK;

// The verbs that work along a VMDK parent chain; their rows cover the temporary copies and the
// renames these verbs make.
constexpr std::uint32_t kChainVerbs = Bit(VerbId::kReparent) | Bit(VerbId::kMergeMiddle) |
                                      Bit(VerbId::kConsolidate) | Bit(VerbId::kCommit);
// The verbs that take grains into the subject; they share the rows for failures while taking
// grains.
constexpr std::uint32_t kGrainTakers =
    Bit(VerbId::kMergeMiddle) | Bit(VerbId::kConsolidate);
// The VHD fold verbs, which share the rows for their working copy and its replacement.
constexpr std::uint32_t kFolds = Bit(VerbId::kFoldParent) | Bit(VerbId::kFoldChain);
// Every step that opens the named disk or its parents, so one row covers an open failure wherever
// it arose in the chain.
constexpr std::uint32_t kOpenSteps =
    Bit(Step::kOpen) | Bit(Step::kOpenParent) | Bit(Step::kReadParent);

// One line of the table: the first that matches wins, so each group goes
// from the most particular rows to the general ones. A cause row matches
// whatever the code, as the look that found the cause ran for that code.
struct Row {
  // A row applies only when this mask holds the context verb's bit and the steps mask holds the
  // step's bit.
  std::uint32_t verbs;
  std::uint32_t steps;
  DiskResult result;  // kAnyResult: any
  Cause cause;        // kUnknown: only when nothing was found
  // Texts with placeholders that Fill replaces; advice is empty where there is nothing to add.
  const char* meaning;
  const char* advice;
};

// Placeholders: {subject}, {other} and {target} are the verb's paths; {disk},
// {parent}, {hint} and {detail} what the look at the files found.
const Row kRows[] = {
    // What the look at the files found.
    {kAnyVerb, Bit(Step::kPutInPlace), kAnyResult, Cause::kTargetExists,
     "{disk} exists, where the replaced file would go; it may be the only copy of a disk an "
     "earlier run left, and qvtdisk never replaces it",
     "look at it; rename it back over its disk or remove it, then run again"},
    {Bit(VerbId::kCopy), kAnyStep, kAnyResult, Cause::kTargetExists,
     "{disk} exists; copy writes new files only and never overwrites one",
     "remove it or choose another name"},
    {Bit(VerbId::kChild), kAnyStep, kAnyResult, Cause::kTargetExists,
     "{disk} exists; child writes new files only and never overwrites one",
     "remove it or choose another name"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kTargetExists,
     "{disk} exists; qvtdisk writes new files only and never overwrites one",
     "remove it or choose another name"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kFileMissing, "{disk} does not exist",
     "check the path"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kNoAccess,
     "{disk} exists but cannot be opened: there is no permission to read it, or another program "
     "(a running virtual machine, say) holds it locked",
     "close the program that uses it, or make the file readable"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kQemuChild,
     "{disk} is a child disk with a disk database (ddb.geometry.* keys), as qemu-img makes "
     "them: VMware's children never have one, and the engine refuses such a child",
     "set-parent-hint does not change that (the disk does not open); make the child with "
     "'qvtdisk child PARENT CHILD' instead, or let qemu-img convert the chain into one disk"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kBrokenExtentLine,
     "the descriptor of {disk} has an extent line the engine cannot read ({detail}); other "
     "programs may read it as one more extent, so the engine does not guess how many extents "
     "the disk has",
     "mend or remove that line in the descriptor (extent lines read: ACCESS SECTORS TYPE "
     "\"FILE\" [OFFSET])"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kParentMissing,
     "the parent of {disk} cannot be found: its parent hint \"{hint}\" leads to {parent}, which "
     "does not exist",
     "check the parent hint 'qvtdisk info {disk}' shows and mend it with "
     "'qvtdisk set-parent-hint {disk} HINT'"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kVhdParentMissing,
     "the parent of the VHD {disk} cannot be found: its parent locators lead to {parent}, "
     "which does not exist",
     "put the parent back where the locators point"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kBadHint,
     "the parent hint \"{hint}\" of {disk} is no Windows path the engine can follow (forward "
     "slashes, a POSIX or network path, or the disk's own name)",
     "mend it with 'qvtdisk set-parent-hint {disk} HINT', e.g. base.vmdk or ..\\base\\base.vmdk"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kChainLoop,
     "the parent chain of {disk} loops: its parent hint \"{hint}\" leads back to {parent}, "
     "which is already in the chain",
     "mend the hint with 'qvtdisk set-parent-hint {disk} HINT'"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kChainTooLong,
     "the parent chain below {disk} is longer than the engine follows ({detail} disks)", ""},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kExtentMissing,
     "the extent file {parent} that the descriptor of {disk} names is missing or cannot be "
     "opened",
     "put the extent file back beside its descriptor, under the name the descriptor gives"},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kDamaged,
     "{disk} is damaged: its descriptor reads, but its extents do not match it or cannot be "
     "read",
     ""},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kNotImage,
     "{disk} is not a disk image the engine reads (VMDK, VHD, or a raw image with a .ndi side "
     "file), or it is damaged",
     ""},
    {Bit(VerbId::kReparent) | Bit(VerbId::kMergeMiddle), Bit(Step::kWork), kAnyResult,
     Cause::kNotChild,
     "{disk} is a base disk: it has no parent that {subject} could name in its place",
     "a child of a base disk takes in all of it with 'qvtdisk consolidate CHILD BASE'"},
    {kFolds, kAnyStep, kAnyResult, Cause::kNotChild,
     "{disk} is a dynamic VHD without a parent; there is nothing to fold into it", ""},
    {Bit(VerbId::kSetParentHint), kAnyStep, kAnyResult, Cause::kNotChild,
     "{disk} is a base disk; only a child disk has a parent hint", ""},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kNotChild,
     "{disk} is a base disk, not a child: it has no parent",
     "the CHILD argument must be a child disk ('qvtdisk info' shows a parent hint for one)"},
    {Bit(VerbId::kSetParentHint), kAnyStep, kAnyResult, Cause::kNotVmdk,
     "{disk} is not a VMDK disk; only a VMDK child has a parent hint", ""},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kNotVmdk,
     "{disk} is not a VMDK disk; this verb works on VMDK chains only",
     "fold-parent and fold-chain take VHD chains apart"},
    {Bit(VerbId::kCommit), kAnyStep, kAnyResult, Cause::kSizeMismatch,
     "{subject} and {other} differ in size ({detail}); commit writes a child only into a "
     "parent of the same size",
     ""},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kSizeMismatch,
     "{subject} and {other} differ in size ({detail}); the grains of one would not land where "
     "the other keeps them",
     ""},
    {kAnyVerb, kAnyStep, kAnyResult, Cause::kWrongParent,
     "{other} is not the disk the parent hint of {subject} names; folding into or past any other "
     "disk would change what the children reading through it see",
     "name the parent that 'qvtdisk info {subject}' shows"},

    // Opening the disks a verb names.
    {Bit(VerbId::kWrite), Bit(Step::kOpenRaw), DISK_E_OPEN, Cause::kUnknown,
     "{target} cannot be opened: it does not exist or is not readable", "check the path"},
    {Bit(VerbId::kWrite), Bit(Step::kOpenRaw), kAnyResult, Cause::kUnknown,
     "{target} cannot be read or sized", ""},
    {kChainVerbs, Bit(Step::kReadParent), DISK_E_FORMAT, Cause::kUnknown,
     "{subject} is not a child disk, or its parent hint is no usable Windows path",
     "'qvtdisk info {subject}' shows its parent hint"},
    {kChainVerbs, Bit(Step::kReadParent), DISK_E_READ, Cause::kUnknown,
     "the descriptor of {subject} cannot be read or does not parse", ""},
    {kAnyVerb, kOpenSteps, DISK_E_OPEN, Cause::kUnknown,
     "a file of the disk or of its parent chain cannot be opened: it is missing, not readable, "
     "or locked by another program",
     "'qvtdisk info' shows the chain as far as it opens"},
    {kAnyVerb, kOpenSteps, DISK_E_LIMIT, Cause::kUnknown,
     "no image kind the engine reads accepts the disk, or its parent chain does not open",
     "'qvtdisk info' shows the chain as far as it opens"},
    {kAnyVerb, kOpenSteps, DISK_E_FORMAT, Cause::kUnknown,
     "the disk or its parent chain is inconsistent: a malformed parent hint, a chain that "
     "loops, or extents that disagree with the descriptor",
     ""},
    {kAnyVerb, kOpenSteps, DISK_E_READ, Cause::kUnknown,
     "reading the disk failed: an I/O error, or a descriptor text the engine cannot parse", ""},
    {kAnyVerb, kOpenSteps, DISK_E_VERSION, Cause::kUnknown,
     "the file is a qcow or qcow2 image, which the engine does not read",
     "'qemu-img convert -O vmdk' makes a VMDK of it"},

    // Creating new files.
    {kAnyVerb, Bit(Step::kCreate), DISK_E_CREATE, Cause::kUnknown,
     "{target} cannot be created: its folder does not exist or is not writable, or the disk is "
     "full",
     "check the folder"},

    // export, write.
    {Bit(VerbId::kExport), Bit(Step::kWork), DISK_E_READ, Cause::kUnknown,
     "reading {subject} failed: an I/O error, or a grain that does not decompress", ""},
    {Bit(VerbId::kExport), Bit(Step::kWork), DISK_E_WRITE, Cause::kUnknown,
     "writing {target} failed; the disk it is on is probably full", ""},
    {Bit(VerbId::kWrite), Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "{subject} does not take these bytes: they run past its end, or it is stream-optimized "
     "(compressed), which takes no writes",
     ""},
    {Bit(VerbId::kWrite), Bit(Step::kWork), DISK_E_UNSUPPORTED, Cause::kUnknown,
     "{subject} has no grain table where the bytes go, and the engine does not add one", ""},
    {Bit(VerbId::kWrite), Bit(Step::kWork), DISK_E_READ, Cause::kUnknown,
     "reading {target} or {subject} failed: an I/O error", ""},

    // set-parent-hint.
    {Bit(VerbId::kSetParentHint), Bit(Step::kWork), DISK_E_FORMAT, Cause::kUnknown,
     "the hint is no Windows path to another disk: it needs backslashes, none of / : * ? \" < > "
     "|, and must not name {subject} itself",
     "write it as the disk's folder sees it, e.g. base.vmdk or ..\\base\\base.vmdk"},
    {Bit(VerbId::kSetParentHint), Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "the new descriptor does not fit the room {subject} keeps for it, or {subject} is open "
     "read-only",
     "a shorter hint may fit"},

    // child.
    {Bit(VerbId::kChild), Bit(Step::kWork), DISK_E_UNSUPPORTED, Cause::kUnknown,
     "{other} is a vmfs disk; the engine cannot write a valid child of it",
     "'qvtdisk copy' makes a hosted sparse disk of it, which takes children"},
    {Bit(VerbId::kChild), Bit(Step::kWork), DISK_E_FORMAT, Cause::kUnknown,
     "the child's descriptor would not parse as a child, or its extent names do not fit: the "
     "descriptor of {other} carries something a child cannot keep",
     ""},
    {Bit(VerbId::kChild), Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "a path does not fit the engine's 520 bytes, or the child's descriptor is too long for "
     "the room a single-file child keeps for it",
     ""},
    {Bit(VerbId::kChild), Bit(Step::kWork), DISK_E_CREATE, Cause::kUnknown,
     "{target} or one of its extent files cannot be created: the folder does not exist or is "
     "not writable",
     "check the folder"},

    // fold-parent, fold-chain.
    {kFolds, Bit(Step::kWork), DISK_E_FORMAT, Cause::kUnknown,
     "{subject} or a disk of its chain fails a check of the VHD format", ""},
    {kFolds, Bit(Step::kWork), DISK_E_CREATE, Cause::kUnknown,
     "the working copy beside {subject} cannot be made: the folder is not writable or the disk "
     "is full",
     ""},
    {kFolds, Bit(Step::kPutInPlace), DISK_E_CREATE, Cause::kUnknown,
     "the folded copy cannot take the place of {subject}: another program holds it, or the "
     "folder is not writable",
     "close the program that uses it and fold again"},

    // map, and the trim map of copy.
    {kAnyVerb, Bit(Step::kMapVolumes), DISK_E_FORMAT, Cause::kUnknown,
     "the partition table of {subject} is damaged: an extended partition chain that loops, "
     "leaves the disk or lacks its signature, or a GPT header that does not check",
     ""},
    {kAnyVerb, Bit(Step::kMapVolumes), DISK_E_FS_UNKNOWN, Cause::kUnknown,
     "the partition table of {subject} describes partitions that overlap, are empty or lie "
     "outside the disk",
     ""},
    {Bit(VerbId::kMap), Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "the sectors asked for lie past the end of {subject}", ""},
    {kAnyVerb, kAnyStep, DISK_E_FS_BITMAP, Cause::kUnknown,
     "a filesystem's allocation bitmap on {subject} cannot be read: the filesystem is damaged",
     "check it with the filesystem's own tool (chkdsk, fsck)"},

    // copy.
    {Bit(VerbId::kCopy), Bit(Step::kLayout) | Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "the layout asked for does not suit {subject}: --mode 3 and 4 need a VMDK source, the mode "
     "needs an adapter or hardware version nobody gives, the copy would need more extent "
     "files than a descriptor names, or a name does not fit the engine's 520 bytes",
     "give --adapter and --hw-version, or another --mode"},
    {Bit(VerbId::kCopy), Bit(Step::kLayout) | Bit(Step::kWork), DISK_E_FORMAT, Cause::kUnknown,
     "the layout cannot describe {subject}: its extents would not add up to the source's size, "
     "or a stream-optimized layout was asked with a descriptor file of its own",
     ""},
    {Bit(VerbId::kCopy), Bit(Step::kWork), DISK_E_CREATE, Cause::kUnknown,
     "a file of {target} cannot be created: the folder does not exist or is not writable",
     "check the folder"},

    // reparent, merge-middle, consolidate, commit.
    {Bit(VerbId::kReparent), Bit(Step::kWork), DISK_E_FORMAT, Cause::kUnknown,
     "{other} is not a child, so there is no parent of it for {subject} to name, or the new "
     "descriptor of {subject} would not parse",
     ""},
    {Bit(VerbId::kReparent), Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "the new descriptor does not fit the room {subject} keeps for it, or a path does not fit",
     "a shorter path to the new parent may fit (leave out --absolute)"},
    {kGrainTakers, Bit(Step::kWork), DISK_E_FORMAT, Cause::kUnknown,
     "{other} is not a VMDK disk of {subject}'s size, or {subject} is not a child or has an "
     "extent that is not sparse",
     ""},
    {kGrainTakers, Bit(Step::kWork), DISK_E_UNSUPPORTED, Cause::kUnknown,
     "{subject} cannot take grains: it is stream-optimized (compressed), or one of its extents "
     "lacks a grain table where a grain goes",
     "'qvtdisk copy' makes a plain sparse disk of the chain"},
    {kGrainTakers, Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "{other} or its parent chain does not open, {subject} would grow past what its extents "
     "can hold, or the new descriptor does not fit the room the single file {subject} keeps "
     "for it",
     "'qvtdisk info {other}' shows the chain as far as it opens"},
    {Bit(VerbId::kCommit), Bit(Step::kWork), DISK_E_FORMAT, Cause::kUnknown,
     "{subject}'s size differs from {other}'s (commit needs equal sizes), {subject} is not a "
     "child, or one of its extents is not sparse",
     ""},
    {Bit(VerbId::kCommit), Bit(Step::kWork), DISK_E_LIMIT, Cause::kUnknown,
     "{other} does not take the grains: it is stream-optimized (compressed), or its own parent "
     "chain does not open",
     ""},
    {Bit(VerbId::kCommit), Bit(Step::kWork), DISK_E_UNSUPPORTED, Cause::kUnknown,
     "{other} lacks a grain table where a grain of {subject} goes, and the engine does not add "
     "one",
     ""},
    {kChainVerbs, Bit(Step::kWork), DISK_E_CREATE, Cause::kUnknown,
     "a temporary copy (_QVT_TEMP) beside the live files cannot be made: the folder is not "
     "writable or the disk is full",
     ""},
    {kChainVerbs, Bit(Step::kPutInPlace), DISK_E_CREATE, Cause::kUnknown,
     "a live file cannot be renamed or deleted: another program (a running virtual machine, "
     "say) holds it, or the folder is not writable",
     "close the program that uses it"},
    {kChainVerbs, Bit(Step::kPutInPlace), DISK_E_LIMIT, Cause::kUnknown,
     "a live file's name with _QVT_DEL behind it does not fit the engine's 520 bytes",
     "a shorter folder path helps"},

    // Any verb, any step: what the code itself says.
    {kAnyVerb, kAnyStep, DISK_E_OPEN, Cause::kUnknown,
     "a file cannot be opened: it is missing, not readable, or locked by another program", ""},
    {kAnyVerb, kAnyStep, DISK_E_READ, Cause::kUnknown,
     "reading failed: an I/O error, a descriptor that does not parse, or a grain that does not "
     "decompress",
     ""},
    {kAnyVerb, kAnyStep, DISK_E_WRITE, Cause::kUnknown,
     "writing failed: the disk is probably full, or the file is read-only", ""},
    {kAnyVerb, kAnyStep, DISK_E_GRAIN_WRITE, Cause::kUnknown,
     "writing a grain or a grain-table entry failed: the disk is probably full", ""},
    {kAnyVerb, kAnyStep, DISK_E_SIZE, Cause::kUnknown, "a file's size cannot be determined", ""},
    {kAnyVerb, kAnyStep, DISK_E_NOMEM, Cause::kUnknown, "the engine ran out of memory",
     "close other programs and try again"},
    {kAnyVerb, kAnyStep, DISK_E_FORMAT, Cause::kUnknown,
     "the data is not in the expected format or is inconsistent, or the operation does not "
     "apply to this disk",
     ""},
    {kAnyVerb, kAnyStep, DISK_E_LIMIT, Cause::kUnknown,
     "a path does not fit the engine's 520 bytes, a range lies outside the disk, or the "
     "combination asked for is not available",
     ""},
    {kAnyVerb, kAnyStep, DISK_E_CREATE, Cause::kUnknown,
     "a file cannot be created, copied, renamed or deleted: the folder is not writable, or "
     "another program holds the file",
     ""},
    {kAnyVerb, kAnyStep, DISK_E_VERSION, Cause::kUnknown,
     "an image version the engine does not support", ""},
    {kAnyVerb, kAnyStep, DISK_E_FS_UNKNOWN, Cause::kUnknown,
     "a filesystem structure is not recognised", ""},
    {kAnyVerb, kAnyStep, DISK_E_UNSUPPORTED, Cause::kUnknown,
     "the engine does not support this kind of image, or this operation on it (a layout such "
     "as vmfs)",
     ""},
};

// A row matches when both masks hold the context's bits, its code equals the given one or is the
// wildcard, and its cause equals the given cause exactly. So a cause row never answers a kUnknown
// search, and a kUnknown row never answers a search for a cause. For the copy row masked kLayout
// and kWork, a failure at kLayout matches and one at kCreate does not.
bool Matches(const Row& row, const FailureContext& c, DiskResult result, Cause cause) {
  return (row.verbs & Bit(c.verb)) != 0 && (row.steps & Bit(c.step)) != 0 &&
         (row.result == kAnyResult || row.result == result) && row.cause == cause;
}

// Replaces every occurrence of each placeholder, one name after another in the order listed. A
// path the context lacks becomes empty text; CopyVerb, for instance, passes an empty other.
std::string Fill(const char* text, const FailureContext& c, const Diagnosis& d) {
  // Holds pointers to the strings rather than copies; the context and the diagnosis outlive the
  // call.
  const struct {
    const char* name;
    const std::string* value;
  } fields[] = {{"{subject}", &c.subject}, {"{other}", &c.other}, {"{target}", &c.target},
                {"{disk}", &d.disk},       {"{parent}", &d.parent}, {"{hint}", &d.hint},
                {"{detail}", &d.detail}};
  std::string out(text);
  for (const auto& f : fields) {
    const std::string name(f.name);
    // The search resumes after the inserted value, so a value that itself holds the placeholder is
    // not replaced again: filling {disk} with "a{disk}" makes one replacement and stops.
    for (std::size_t at = out.find(name); at != std::string::npos;
         at = out.find(name, at + f.value->size())) {
      out.replace(at, name.size(), *f.value);
    }
  }
  return out;
}

// Returns the first matching row, or null when none matches; the rows live in a static array, so
// the pointer stays valid.
const Row* Find(const FailureContext& c, DiskResult result, Cause cause) {
  for (const Row& row : kRows) {
    if (Matches(row, c, result, cause)) return &row;
  }
  return nullptr;
}

}  // namespace

// Bundles the verb, the step and the three paths a message may name; a path the verb does not have
// is passed as an empty string.
FailureContext At(VerbId verb, Step step, const std::string& subject, const std::string& other,
                  const std::string& target) {
  return FailureContext{verb, step, subject, other, target};
}

// Example: copy failing at kWork with DISK_E_CREATE and no cause skips the general kCreate row,
// whose step does not match, and finds the copy row "a file of {target} cannot be created" before
// the any-verb DISK_E_CREATE row. With kTargetExists diagnosed, the first search finds the copy
// row that names {disk} instead.
Explanation Explain(const FailureContext& context, DiskResult result, const Diagnosis& diagnosis) {
  const Row* row = Find(context, result, diagnosis.cause);
  // A cause that no row answers for this verb and step falls back to the rows for the code alone.
  if (row == nullptr) row = Find(context, result, Cause::kUnknown);
  // Reached only when no row fits even the code alone.
  if (row == nullptr) return Explanation{"an engine error qvtdisk has no words for", ""};
  // Both texts go through Fill; an empty advice stays empty.
  Explanation e{Fill(row->meaning, context, diagnosis), Fill(row->advice, context, diagnosis)};
  // inChain marks a fault found below the disk the user named, so the message says that disk's
  // chain is what fails to open.
  if (diagnosis.cause != Cause::kUnknown && diagnosis.inChain) {
    e.meaning = "its parent chain does not open: " + e.meaning;
  }
  return e;
}

}  // namespace qvt::qvtdisk
