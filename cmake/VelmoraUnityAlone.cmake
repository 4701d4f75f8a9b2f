# Sources compiled on their own in unity builds (cmake/Velmora.cmake, fuzz/CMakeLists.txt). A
# source joins its target's units unless a file-local name of it (in an anonymous namespace, or
# static) is defined by another source of the target too: where a unit fails with "redefinition of
# '{anonymous}::…'", give the name a file-specific prefix, or share the helper where the logic is
# the same. The sources below stay alone: the HTTP download source shares its log-text helper
# with the HTTP worker, both being reshaped; the frame processor's class holds members of
# file-local types, which the compiler refuses outside the class's own main file; the
# target-stabilize telemetry item's unscoped row enumerators (Alt, Roll, Pitch, Yaw) are those of
# the position and attitude items. Paths are from the repository root.
set(VELMORA_UNITY_ALONE
    KovCore/http/KovHttpWorkerDownload.cpp
    VelmoraCore/protocol/VelmoraProtocolProcesser.cpp
    VelmoraCore/telemetry/RynTargetStabilizeDataItem.cpp)
