# A backend reply body on its way to a caller: the HTTP reply's JSON decoding (with the log line
# of a body that fails it) and the backend client's envelope decoding.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Network)
find_package(nlohmann_json REQUIRED)
find_package(spdlog REQUIRED)
file(GLOB fuzz_backend_http_sources CONFIGURE_DEPENDS ${ROOT}/KovCore/http/*.cpp)
velmora_add_fuzz_target(fuzz_backend_reply AUTOMOC
    SOURCES ${fuzz_backend_http_sources} ${ROOT}/KovCore/task/KovEventTypes.cpp
            ${ROOT}/KovCore/util/KovInputLimits.cpp ${ROOT}/KovCore/util/KovLogText.cpp
            ${ROOT}/KovCore/util/KovRegularFile.cpp ${ROOT}/VelmoraHttp/VelmoraHttp.cpp
            ${ROOT}/VelmoraHttp/OskAbstractRequestDefaultDataQuery.cpp
    DEFINES KOVCORE_LIBRARY VELMORAHTTP_LIBRARY
    LIBS Qt6::Core Qt6::Gui Qt6::Network nlohmann_json::nlohmann_json spdlog::spdlog)
