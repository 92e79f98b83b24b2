/*
 * Each frame reads the node's current y angle, advances it and writes it back with the stored x
 * and z.
 */
#include "boot/Rotate.h"

#include "host/core/Application.h"
#include "host/core/ComponentRegistry.h"
#include "host/scene/SceneNode.h"

VELMO_HOST_COMPONENT(Rotate)

void Rotate::Update() {
    auto* node = Node();
    if (!node) return;
    if (first_) {
        first_ = false;
        initial_ = node->LocalEulerAngles();
    }
    auto euler = node->LocalEulerAngles();
    // A 0.02 second frame adds 2 degrees.
    euler.y += DegreesPerSecond * static_cast<float>(Tech::Velmo::Host::Time::DeltaTime());
    node->SetLocalEulerAngles({initial_.x, euler.y, initial_.z});
}
