#pragma once
// One call that points the asset bus at the install folder's bundles, so a
// module can load assets by name without wiring the store by hand.

#include "boot/Export.h"

class VELMO_BOOT_API InstalledAssets {
public:
    // Reads the bundle description (assetbundles/<platform>/assets/bundles.json,
    // written by velmo_pack_install), finds bundles through FileManager (a
    // downloaded copy shadows the shipped one) and sets AssetBus::Source to
    // the bundle source. Keeps a source already set. Returns false, with an
    // error logged, when the description cannot be read. Main thread only.
    static bool Use();
};
