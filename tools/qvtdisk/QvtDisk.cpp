/*
 * Parses the qvtdisk command line, sends each verb to its handler, and holds the helpers that turn
 * engine results into messages and exit statuses. Run answers help from the kHelp table itself,
 * strips --json from the arguments, then hands the verb to a Run* parser. For info, export, write
 * and set-parent-hint it checks the argument count against kVerbs and converts the paths with
 * EnginePathFromNative. Usage errors print the problem and the full usage and return kExitUsage.
 * EngineFailure turns cancellation into kExitCancelled and any other result into an explained
 * message and kExitEngine, and OpenDisk adds per-format reasons when detection refuses an image.
 */
#include "QvtDisk.h"

#include <iterator>
#include <vector>

#include "DiskLook.h"
#include "ImageHandle.h"
#include "ImageOpen.h"
#include "ToolText.h"
#include "VerbArgs.h"
#include "Verbs.h"
#include "VhdImage.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {
namespace {

// One entry per verb, in the order the full usage lists them.
struct VerbHelp {
  // The name matched by help VERB in VerbUsage.
  const char* verb;
  const char* text;
  const char* note;  // shared with the verbs around it; printed after the last
};

// Shared by fold-parent and fold-chain, indented to the help text column.
const char kFoldNote[] =
    "                             Folds work on CHILD_QVT_TEMP; after success it\n"
    "                             replaces CHILD (--commit, the default) or is\n"
    "                             deleted (--discard)\n";
// Shared by the four chain verbs reparent, merge-middle, consolidate and commit.
const char kChainNote[] =
    "                             These four VMDK verbs write copies named\n"
    "                             FILE_QVT_TEMP and then put them in place; the\n"
    "                             replaced files are deleted (--recycle: sent to the\n"
    "                             recycle bin). --keep-temp leaves the copies for a\n"
    "                             look and changes no live file. --absolute: an\n"
    "                             absolute parent hint; --prevent-fragment: each copy\n"
    "                             is made at its final size first\n";

// Entries that share a note must stay next to each other, because FullUsage prints a note once,
// after the last entry of a run with the same note pointer.
constexpr VerbHelp kHelp[] = {
    {"info",
     "  info PATH [--json]         kind, capacity and geometry of the disk, and each disk\n"
     "                             of its parent chain: createType, CID, parentCID,\n"
     "                             parent hint and the grains it holds\n"
     "                             e.g. qvtdisk info vm/child.vmdk\n", nullptr},
    {"export",
     "  export PATH RAWFILE        the whole disk as seen through its chain, into RAWFILE,\n"
     "                             a new file\n"
     "                             e.g. qvtdisk export vm/child.vmdk disk.img\n", nullptr},
    {"write",
     "  write PATH OFFSET RAWFILE  the bytes of RAWFILE into the disk at byte OFFSET\n"
     "                             e.g. qvtdisk write vm/child.vmdk 1048576 patch.bin\n", nullptr},
    {"set-parent-hint",
     "  set-parent-hint PATH HINT  make HINT the disk's parentFileNameHint: a Windows\n"
     "                             path, relative to the disk's folder (..\\base.vmdk)\n"
     "                             or absolute (Z:\\vm\\base.vmdk)\n"
     "                             e.g. qvtdisk set-parent-hint child.vmdk '..\\base\\base.vmdk'\n", nullptr},
    {"child",
     "  child PARENT CHILD [--absolute]\n"
     "                             a new, empty delta disk CHILD over PARENT; its\n"
     "                             parent hint is relative unless --absolute is given\n"
     "                             (a VHD parent gets a VHD differencing child)\n"
     "                             e.g. qvtdisk child base.vmdk child.vmdk\n", nullptr},
    {"fold-parent",
     "  fold-parent CHILD [--commit|--discard]\n"
     "                             fold the VHD parent's own sectors into CHILD, which\n"
     "                             then names the grandparent as its parent\n"
     "                             e.g. qvtdisk fold-parent child.vhd\n", kFoldNote},
    {"fold-chain",
     "  fold-chain CHILD [--commit|--discard]\n"
     "                             fold all CHILD sees through its VHD chain into it;\n"
     "                             CHILD becomes a dynamic image of its own\n"
     "                             e.g. qvtdisk fold-chain child.vhd --discard\n", kFoldNote},
    {"map",
     "  map PATH [--bits FIRST COUNT] [--json]\n"
     "                             the trim map of the disk: its volumes, filesystems\n"
     "                             and the sectors in use and free in each; with\n"
     "                             --bits, one 0/1 per sector of that range instead\n"
     "                             (--json goes with the map, not with --bits)\n"
     "                             e.g. qvtdisk map base.vmdk --bits 0 64\n", nullptr},
    {"reparent",
     "  reparent CHILD MIDDLE [--absolute] [--keep-temp] [--recycle]\n"
     "                             CHILD, a child of MIDDLE, names MIDDLE's parent as\n"
     "                             its own; no grain moves, MIDDLE can go afterwards\n"
     "                             e.g. qvtdisk reparent top.vmdk middle.vmdk\n", kChainNote},
    {"merge-middle",
     "  merge-middle CHILD MIDDLE [--absolute] [--prevent-fragment]\n"
     "               [--keep-temp] [--recycle]\n"
     "                             CHILD takes in the grains MIDDLE itself holds and\n"
     "                             CHILD lacks, then names MIDDLE's parent as its own\n"
     "                             e.g. qvtdisk merge-middle top.vmdk middle.vmdk\n", kChainNote},
    {"consolidate",
     "  consolidate CHILD TOP [--prevent-fragment] [--keep-temp] [--recycle]\n"
     "                             CHILD takes in all that TOP (normally its parent)\n"
     "                             and TOP's chain hold and CHILD lacks; CHILD then\n"
     "                             stands alone\n"
     "                             e.g. qvtdisk consolidate top.vmdk middle.vmdk\n", kChainNote},
    {"commit",
     "  commit CHILD PARENT [--prevent-fragment] [--keep-temp] [--recycle]\n"
     "                             the grains CHILD holds go into PARENT, which then\n"
     "                             reads as CHILD did; CHILD is left as it is\n"
     "                             e.g. qvtdisk commit top.vmdk middle.vmdk --keep-temp\n", kChainNote},
    {"copy",
     "  copy SRC DST [--trim] [--layout single|split|flat|stream] [--stream-optimized]\n"
     "       [--mode N] [--adapter ide|buslogic|lsilogic] [--hw-version N]\n"
     "                             a new VMDK disk DST without a parent that reads as\n"
     "                             SRC (any disk, through its chain) does; --trim\n"
     "                             leaves out what no filesystem on it uses. A VMDK\n"
     "                             SRC's extent sizes and disk database are kept\n"
     "                             (mode 1; modes 0 to 4: see the README); any other\n"
     "                             SRC becomes one sparse file. --layout gives one\n"
     "                             sparse file, extent files of 2047 MiB, one flat\n"
     "                             file or a compressed stream-optimized file (the\n"
     "                             same as --stream-optimized). --adapter and\n"
     "                             --hw-version (3 to 13) replace SRC's values\n"
     "                             (where SRC has none: lsilogic, 12)\n"
     "                             e.g. qvtdisk copy child.vmdk standalone.vmdk --trim\n", nullptr},
    {"check",
     "  check DOCUMENT.qvt [--fix] [--json]\n"
     "                             every node of the tree document: its configuration,\n"
     "                             each disk with its chain, parent hints that name no\n"
     "                             file, parents changed after their child was made,\n"
     "                             chains that miss the tree parent's disks, a disk of\n"
     "                             two nodes, leftover _QVT_TEMP/_QVT_DEL files; read\n"
     "                             only. --fix points a VMDK hint that names no file\n"
     "                             at the one tree parent's disk with the child's\n"
     "                             capacity and its parentCID as CID\n"
     "                             e.g. qvtdisk check trees/web.qvt --fix\n", nullptr},
    {"help",
     "  help [VERB]                this text, or the usage of VERB alone\n"
     "                             e.g. qvtdisk help copy\n", nullptr},
};

const char kUsageHead[] = "usage: qvtdisk VERB ARGUMENTS\n\n";
const char kUsageTail[] =
    "\n"
    "PATH and RAWFILE are paths of this system. Long work shows its progress on a\n"
    "terminal; Ctrl+C stops it cleanly (a stopped export removes its RAWFILE, a\n"
    "stopped write leaves the disk with what was written so far; the other verbs,\n"
    "stopped, leave every file as it was). --json (info, map, check) prints one\n"
    "JSON object instead of the text (see the README for its shape).\n"
    "Exit status: 0 done, 1 stopped, 2 usage error, 3 engine error (its result code and\n"
    "name are printed, with what it means), 4 check found faults.\n";

std::string FullUsage() {
  std::string text = kUsageHead;
  for (std::size_t i = 0; i < std::size(kHelp); ++i) {
    text += kHelp[i].text;
    // Notes are compared by pointer: fold-parent is followed by fold-chain with the same
    // kFoldNote, so that note prints once, after fold-chain; commit is followed by copy with
    // nullptr, so kChainNote prints after commit.
    const bool lastOfGroup = i + 1 == std::size(kHelp) || kHelp[i + 1].note != kHelp[i].note;
    if (kHelp[i].note != nullptr && lastOfGroup) text += kHelp[i].note;
  }
  return text + kUsageTail;
}

// The verb's entry with its group's note; empty for an unknown verb.
std::string VerbUsage(const std::string& verb) {
  for (const VerbHelp& h : kHelp) {
    if (verb == h.verb) {
      // A single entry carries its group's note itself, since none of its neighbours is printed.
      return std::string("usage: qvtdisk VERB ARGUMENTS\n\n") + h.text +
             (h.note != nullptr ? h.note : "");
    }
  }
  return std::string();
}
// The problem, when not empty, goes to stderr before the whole usage, and the result is always
// kExitUsage.
int Usage(Console& console, const std::string& problem) {
  if (!problem.empty()) console.Err("qvtdisk: " + problem + "\n");
  console.Err(FullUsage());
  return kExitUsage;
}

// Decimal digits only, with no sign, space or prefix; more than 20 characters cannot fit in 64
// bits.
bool ParseOffset(const std::string& text, std::uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The overflow is caught before multiplying: for 18446744073709551616 the last step has v
    // 1844674407370955161 and digit 6, above (2^64-1-6)/10 = 1844674407370955160, so it is
    // refused, while a final 5 passes.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

int RunMap(const std::vector<std::string>& args, bool json, Console& console) {
  // args still holds the verb at index 0 and has no --json; --bits is taken only right after PATH,
  // as map PATH --bits FIRST COUNT.
  const bool bits = args.size() == 5 && args[2] == "--bits";
  if (args.size() != 2 && !bits) {
    return Usage(console, "map takes PATH and, optionally, --bits FIRST COUNT");
  }
  if (bits && json) return Usage(console, "--json goes with the map, not with --bits");
  ToolPath disk{args[1], std::string()};
  if (!EnginePathFromNative(disk.native, &disk.engine)) {
    return Usage(console, "'" + disk.native + "' has no form the disk engine can use");
  }
  if (!bits) return MapVerb(console, disk, json);
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  // FIRST and COUNT are parsed as 64-bit values and then range-checked, so 2^32 or more is a usage
  // error instead of being truncated.
  if (!ParseOffset(args[3], &first) || !ParseOffset(args[4], &count) || first > UINT32_MAX ||
      count > UINT32_MAX) {
    return Usage(console, "FIRST and COUNT must be decimal sector numbers below 2^32");
  }
  return MapBitsVerb(console, disk, static_cast<std::uint32_t>(first),
                     static_cast<std::uint32_t>(count));
}

int RunChild(const std::vector<std::string>& args, Console& console) {
  // --absolute is accepted only as the fourth argument; any other extra argument is a usage error.
  const bool absolute = args.size() == 4 && args[3] == "--absolute";
  if (args.size() != 3 && !absolute) {
    return Usage(console, "child takes PARENT CHILD and, at most, --absolute");
  }
  ToolPath parent{args[1], std::string()};
  ToolPath child{args[2], std::string()};
  for (ToolPath* p : {&parent, &child}) {
    if (!EnginePathFromNative(p->native, &p->engine)) {
      return Usage(console, "'" + p->native + "' has no form the disk engine can use");
    }
  }
  return ChildVerb(console, parent, child, absolute);
}

int RunFold(const std::vector<std::string>& args, Console& console) {
  const bool chain = args[0] == "fold-chain";
  bool commit = true;
  // --commit is the default; a third argument that is neither option keeps size 3 and so fails the
  // size check below.
  if (args.size() == 3 && (args[2] == "--commit" || args[2] == "--discard")) {
    commit = args[2] == "--commit";
  } else if (args.size() != 2) {
    return Usage(console, args[0] + " takes CHILD and, at most, --commit or --discard");
  }
  ToolPath child{args[1], std::string()};
  if (!EnginePathFromNative(child.native, &child.engine)) {
    return Usage(console, "'" + child.native + "' has no form the disk engine can use");
  }
  return chain ? FoldChainVerb(console, child, commit) : FoldParentVerb(console, child, commit);
}

int RunChain(const std::vector<std::string>& args, ChainVerbKind kind, Console& console) {
  ToolPath child;
  ToolPath other;
  ChainVerbOptions options;
  std::string problem;
  // ParseChainArgs fills problem with the message that Usage prints.
  if (!ParseChainArgs(args, kind, &child, &other, &options, &problem)) {
    return Usage(console, problem);
  }
  return ChainVerb(console, kind, child, other, options);
}

int RunCheck(const std::vector<std::string>& args, bool json, Console& console) {
  bool fix = false;
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--fix") {
      fix = true;
    } else if (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0) {
      return Usage(console, "check has no option '" + args[i] + "'");
    } else {
      paths.push_back(args[i]);
    }
  }
  if (paths.size() != 1) return Usage(console, "check takes one tree document");
  // The document path is passed on with its engine form empty, unlike the disk paths of the other
  // verbs.
  ToolPath document{paths[0], std::string()};
  return CheckVerb(console, document, fix, json);
}

int RunCopy(const std::vector<std::string>& args, Console& console) {
  ToolPath source;
  ToolPath target;
  CopyOptions options;
  std::string problem;
  if (!ParseCopyArgs(args, &source, &target, &options, &problem)) return Usage(console, problem);
  return CopyVerb(console, source, target, options);
}

// The last four characters are compared case-insensitively in ASCII, so DISK.VHD matches and
// a.vhdx does not.
bool IsVhdName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".vhd";
}

}  // namespace

int EngineFailure(Console& console, const std::string& what, DiskResult result,
                  const FailureContext& context, const Diagnosis& diagnosis) {
  // Cancellation prints only "stopped", with no explanation.
  if (result == DISK_CANCELLED) {
    console.Err("qvtdisk: stopped\n");
    return kExitCancelled;
  }
  // Any other result prints what, the result's text and the Explain meaning, plus a second line of
  // advice when Explain gives some.
  const Explanation e = Explain(context, result, diagnosis);
  std::string text = "qvtdisk: " + what + ": " + DiskResultText(result) + ": " + e.meaning + "\n";
  if (!e.advice.empty()) text += "qvtdisk: " + e.advice + "\n";
  console.Err(text);
  return kExitEngine;
}

int OpenFailure(Console& console, VerbId verb, const ToolPath& disk, DiskResult result) {
  const FailureContext context = At(verb, Step::kOpen, disk.native);
  // The chain is looked at only when WorthALook says the result merits it; otherwise an empty
  // Diagnosis goes to Explain.
  const Diagnosis diagnosis = WorthALook(result) ? LookAtChain(disk.engine) : Diagnosis();
  return EngineFailure(console, "cannot open " + disk.native, result, context, diagnosis);
}

int TargetExists(Console& console, VerbId verb, const std::string& what,
                 const std::string& existingEngine) {
  Diagnosis diagnosis;
  diagnosis.cause = Cause::kTargetExists;
  diagnosis.disk = NativeFromEngine(existingEngine.c_str());
  // The existing file is named as the disk of the create step, with DISK_E_CREATE as the result.
  const FailureContext context = At(verb, Step::kCreate, std::string(), std::string(), diagnosis.disk);
  return EngineFailure(console, what, DISK_E_CREATE, context, diagnosis);
}

DiskResult OpenDisk(Console& console, const ToolPath& disk, bool readOnly,
                    std::uint32_t parentMode, ImageHandle* image) {
  // Made with false where MapVerb passes whether stderr is a terminal; its Report serves as the
  // progress callback of the open.
  ProgressBar quiet(console, false);
  const DiskResult r = ImageOpen(image, disk.engine.c_str(), readOnly, parentMode,
                                 &ProgressBar::Report, &quiet);
  // Only a DISK_E_LIMIT refusal gets the extra openers; their results are only printed, and r is
  // returned unchanged whatever they find.
  if (r == DISK_E_LIMIT) {
    // Detection hides the reason a VMDK was refused; ask the VMDK opener
    // alone so that the user learns it.
    VmdkImage* vmdk = nullptr;
    const DiskResult why = VmdkImageOpen(&vmdk, disk.engine.c_str(), readOnly, parentMode,
                                         &ProgressBar::Report, &quiet);
    VmdkImageClose(vmdk);
    if (why != DISK_OK && why != DISK_CANCELLED) {
      console.Err("qvtdisk: " + disk.native + " as a VMDK disk: " + DiskResultText(why) + "\n");
    }
    // The VHD opener is tried only for a name ending in .vhd, without a progress callback, and its
    // message is printed for any result other than DISK_OK.
    if (IsVhdName(disk.native)) {
      VhdImage* vhd = nullptr;
      const DiskResult vhdWhy =
          VhdImageOpen(&vhd, disk.engine.c_str(), readOnly, parentMode, nullptr);
      VhdImageClose(vhd);
      if (vhdWhy != DISK_OK) {
        console.Err("qvtdisk: " + disk.native + " as a VHD image: " + DiskResultText(vhdWhy) +
                    "\n");
      }
    }
  }
  return r;
}

int Run(const std::vector<std::string>& arguments, Console& console) {
  // With no arguments at all, the full usage is printed as a usage error.
  if (arguments.empty()) return Usage(console, "");
  const std::string& verb = arguments[0];
  if (verb == "help" || verb == "--help" || verb == "-h") {
    if (arguments.size() == 1) {
      console.Out(FullUsage());
      return kExitOk;
    }
    // help with more than one verb, or with an unknown one, falls to Usage.
    const std::string text = arguments.size() == 2 ? VerbUsage(arguments[1]) : std::string();
    if (text.empty()) {
      return Usage(console, arguments.size() == 2 ? "no verb '" + arguments[1] + "' to help with"
                                                  : "help takes at most one verb");
    }
    console.Out(text);
    return kExitOk;
  }
  // --json may stand anywhere among the arguments of the verbs that have it.
  std::vector<std::string> args;
  bool json = false;
  for (const std::string& a : arguments) {
    // The !args.empty() test keeps the first argument even when it is --json, so it is taken as
    // the verb and reported as unknown.
    if (a == "--json" && !args.empty()) {
      json = true;
    } else {
      args.push_back(a);
    }
  }
  // --json is refused for other verbs before any parsing, so export with --json is a usage error.
  if (json && verb != "info" && verb != "map" && verb != "check") {
    return Usage(console, "--json goes with info, map and check only");
  }
  // Verbs with their own parsers take the whole args, verb included, and report their own usage
  // problems.
  if (verb == "check") return RunCheck(args, json, console);
  if (verb == "child") return RunChild(args, console);
  if (verb == "map") return RunMap(args, json, console);
  if (verb == "fold-parent" || verb == "fold-chain") return RunFold(args, console);
  if (verb == "copy") return RunCopy(args, console);
  ChainVerbKind chainKind;
  // Any name that ChainVerbByName knows goes to RunChain.
  if (ChainVerbByName(verb, &chainKind)) return RunChain(args, chainKind, console);
  struct VerbShape {
    const char* name;
    std::size_t arguments;
  };
  // Counts exclude the verb itself: write takes PATH OFFSET RAWFILE, so 3.
  static const VerbShape kVerbs[] = {
      {"info", 1}, {"export", 2}, {"write", 3}, {"set-parent-hint", 2}};
  const VerbShape* shape = nullptr;
  for (const VerbShape& v : kVerbs) {
    // There is no break, but the names are distinct, so at most one matches.
    if (verb == v.name) shape = &v;
  }
  if (shape == nullptr) return Usage(console, "unknown verb '" + verb + "'");
  if (args.size() != shape->arguments + 1) {
    return Usage(console, verb + " takes " + std::to_string(shape->arguments) + " argument" +
                              (shape->arguments == 1 ? "" : "s"));
  }

  ToolPath disk;
  disk.native = args[1];
  // For all four of these verbs the first argument is the disk path, converted before anything
  // else.
  if (!EnginePathFromNative(disk.native, &disk.engine)) {
    return Usage(console, "'" + disk.native + "' has no form the disk engine can use");
  }
  if (verb == "info") return InfoVerb(console, disk, json);
  if (verb == "set-parent-hint") return SetParentHintVerb(console, disk, args[2]);

  ToolPath raw;
  // args.back() is RAWFILE for both export (args[2]) and write (args[3]).
  raw.native = args.back();
  if (!EnginePathFromNative(raw.native, &raw.engine)) {
    return Usage(console, "'" + raw.native + "' has no form the disk engine can use");
  }
  if (verb == "export") return ExportVerb(console, disk, raw);
  std::uint64_t offset = 0;
  // Only write gets here; its OFFSET is args[2], parsed as a plain decimal byte count.
  if (!ParseOffset(args[2], &offset)) {
    return Usage(console, "OFFSET must be a decimal byte count, not '" + args[2] + "'");
  }
  return WriteVerb(console, disk, offset, raw);
}

}  // namespace qvt::qvtdisk
