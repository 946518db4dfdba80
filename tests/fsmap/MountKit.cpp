/*
 * Helpers that loop-mount volume files through shell scripts: a cached probe of whether loop
 * mounts work, and a copy taken while a volume is still mounted.
 */
#include "MountKit.h"

#include "FsmapTestKit.h"
#include "TempFolder.h"

namespace qvt::test {

bool CanLoopMount() {
  // The lambda runs once per process. It makes a 4 MiB ext2 image, mounts it on a temporary
  // directory and unmounts it. s holds the status of the first failing step or of umount, and the
  // directory is removed either way.
  static const bool can = [] {
    if (!HaveTool("mount") || !HaveTool("umount") || !HaveTool("mke2fs")) return false;
    TempFolder dir;
    const std::string image = (dir.Native() / "probe.img").string();
    const std::string script = "truncate -s 4M " + ShellQuote(image) + " && mke2fs -q -F " + ShellQuote(image) +
                               " && M=$(mktemp -d) && mount -o loop " + ShellQuote(image) +
                               " \"$M\" && umount \"$M\"; s=$?; rmdir \"$M\" 2>/dev/null; exit $s";
    return Shell("(" + script + ") >/dev/null 2>&1") == 0;
  }();
  return can;
}

int CopyWhileMounted(const std::string& mountCommand, const std::string& image, const std::string& write,
                     const std::string& copy) {
  // The mount point is removed if mount fails. write runs in a subshell, so even an exit inside it
  // cannot skip the copy or the umount. The three statuses are kept apart, and only the last test
  // decides the result.
  const std::string script =
      "M=$(mktemp -d) || exit 1; " + mountCommand + " " + ShellQuote(image) +
      " \"$M\" || { rmdir \"$M\"; exit 1; }; "
      "( " + write + " ); w=$?; "
      "cp " + ShellQuote(image) + " " + ShellQuote(copy) + "; c=$?; "
      "umount \"$M\"; u=$?; rmdir \"$M\"; "
      "[ $w -eq 0 ] && [ $c -eq 0 ] && [ $u -eq 0 ]";
  // stderr is merged into the output.
  return Shell("(" + script + ") 2>&1");
}

}  // namespace qvt::test
