// Whether a node's machine is powered off or suspended, as its own
// configuration says (the suspend-file key), without asking VMware.
#ifndef QVT_VMWARE_POWERSTATE_H
#define QVT_VMWARE_POWERSTATE_H

#include "QvtNode.h"

namespace qvt {

// The tree overlays that show a node's power state. A running machine is not
// told apart from a powered-off one: both have no suspend file named.
constexpr int kOverlayPowerUnknown = 1;
constexpr int kOverlayPoweredOff = 2;
constexpr int kOverlaySuspended = 3;

// Reads the node's configuration (`directory` + "\" + `vmxFile`). False when
// it cannot be read, `suspended` then left as it was; else `suspended` tells
// whether it names a suspend file.
bool ReadNodePowerState(const CQVTNode& node, bool* suspended);

// The overlay for the node's power state.
int PowerStateOverlay(const CQVTNode& node);

}  // namespace qvt

#endif
