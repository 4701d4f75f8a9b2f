# The readers of the station's settings and state files.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
velmora_add_fuzz_target(fuzz_state_files AUTOMOC
    SOURCES ${ROOT}/VelmoraCore/settings/OskSettings.cpp ${ROOT}/VelmoraCore/settings/OskSettings.h
            ${ROOT}/VelmoraCore/settings/OskSettingsEnums.h
            ${ROOT}/VelmoraCore/customname/RynCustomNameFieldsConfig.cpp
            ${ROOT}/VelmoraMaps/provider/MapTileHosts.cpp ${ROOT}/KovCore/util/KovInputLimits.cpp
            ${ROOT}/KovCore/util/KovLogText.cpp ${ROOT}/KovCore/util/KovWholeFile.cpp
            ${ROOT}/KovCore/task/KovTurnBatch.cpp ${ROOT}/KovCore/task/KovTurnBatch.h
    DEFINES VELMORACORE_LIBRARY VELMORAMAPS_LIBRARY KOVCORE_LIBRARY
    LIBS Qt6::Core spdlog::spdlog nlohmann_json::nlohmann_json)
