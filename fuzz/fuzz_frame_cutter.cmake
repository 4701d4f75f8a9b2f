# The station's frame cutter: a byte stream in random chunks, and datagrams.
find_package(Qt6 REQUIRED COMPONENTS Core Network)
find_package(spdlog REQUIRED)
file(GLOB_RECURSE velmora_protocol_sources CONFIGURE_DEPENDS ${ROOT}/VelmoraProtocol/*.cpp)
velmora_add_fuzz_target(fuzz_frame_cutter AUTOMOC
    SOURCES ${velmora_protocol_sources}
            ${ROOT}/VelmoraCore/protocol/VelmoraProtocolProcesser.cpp ${ROOT}/VelmoraCore/protocol/VelmoraProtocolProcesser.h
            ${ROOT}/VelmoraCore/protocol/RynFrameRouter.cpp ${ROOT}/VelmoraCore/protocol/RynFrameRouter.h
            ${ROOT}/VelmoraCore/protocol/RynParseWarningLimiter.cpp
            ${ROOT}/KovCore/link/KovAbstractLink.cpp ${ROOT}/KovCore/link/KovAbstractLink.h
            ${ROOT}/KovCore/link/KovDatagramSource.cpp ${ROOT}/KovCore/link/KovDatagramSource.h
            ${ROOT}/KovCore/link/KovLinkAbstractConfig.cpp ${ROOT}/KovCore/link/KovLinkAbstractConfig.h
            ${ROOT}/KovCore/task/KovTurnBatch.cpp ${ROOT}/KovCore/task/KovTurnBatch.h
    DEFINES VELMORACORE_LIBRARY KOVCORE_LIBRARY
    LIBS Qt6::Core Qt6::Network spdlog::spdlog)
