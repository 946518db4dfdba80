// Volumes copied while a real driver has them mounted: the state a guest
// disk is in when it is copied from a running machine, or from one that
// crashed. Needs root and loop devices (or FUSE); never under Windows.
#ifndef QVT_TESTS_FSMAP_MOUNTKIT_H
#define QVT_TESTS_FSMAP_MOUNTKIT_H

#include <string>

namespace qvt::test {

// Whether this machine lets a test loop-mount a volume; checked once.
bool CanLoopMount();

// Mounts the volume file `image` with `mountCommand` (for example
// "mount -o loop" or "ntfs-3g"; it is given the image and the mount
// point), runs `write` with $M set to the mount point, copies the image to
// `copy` while it is still mounted, and unmounts. The shell status: 0 only
// when every step worked (the volume is unmounted whatever failed).
int CopyWhileMounted(const std::string& mountCommand, const std::string& image, const std::string& write,
                     const std::string& copy);

}  // namespace qvt::test

#endif
