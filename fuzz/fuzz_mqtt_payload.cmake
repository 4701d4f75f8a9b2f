# The parser of what the broker delivers on the remote vehicles' topics: size cap, nesting check,
# strict JSON and the range checks.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(nlohmann_json REQUIRED)
velmora_add_fuzz_target(fuzz_mqtt_payload
    SOURCES ${ROOT}/VelmoraCore/cloud/RemoteVehicleMessage.cpp ${ROOT}/KovCore/util/KovInputLimits.cpp
    DEFINES VELMORACORE_LIBRARY KOVCORE_LIBRARY
    LIBS Qt6::Core nlohmann_json::nlohmann_json)
