/*
 * Ties one view's two callbacks, rest and draw, to whichever vehicle is active. A newly bound
 * vehicle or a change of liveness redraws everything through refreshAll, while a telemetry change
 * passes a single item through showItem. Both paths test the vehicle held at that moment.
 */
#include "app/telemetry/TeleViewFigures.h"

#include "app/telemetry/TeleViewActiveVehicle.h"

#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"

TeleViewFigures::TeleViewFigures(ShowStale showStale, ShowItem showItem)
    : m_showStale(std::move(showStale))
    , m_showItem(std::move(showItem))
{}

TeleViewFigures::~TeleViewFigures() = default;

void TeleViewFigures::follow()
{
    // Needed first: with no active vehicle, setVehicle gets an empty pointer equal to the one held
    // and returns before it draws anything.
    m_showStale();
    TeleViewActiveVehicle::follow(this, &TeleViewFigures::setVehicle);
}

bool TeleViewFigures::isLive() const
{
    return TeleViewActiveVehicle::isLive(m_vehicle);
}

void TeleViewFigures::setVehicle(std::shared_ptr<VehicleController> vehicle)
{
    if (!TeleViewActiveVehicle::rebindListening(m_vehicle, std::move(vehicle), this,
                                                &TeleViewFigures::handleVehicleAliveChanged,
                                                &TeleViewFigures::handleTeleDataChanged))
        return;
    refreshAll();
    // The argument was moved from above, so the signal carries the member.
    emit vehicleChanged(m_vehicle);
}

void TeleViewFigures::showItem(const std::shared_ptr<RynTeleBaseDataItem> &item)
{
    // Tests for lost, not for live, so that an item still passes when no vehicle is held.
    if (item && !TeleViewActiveVehicle::isLost(m_vehicle))
        m_showItem(item);
}

void TeleViewFigures::refreshAll()
{
    m_showStale();
    const auto tele = TeleViewActiveVehicle::liveTeleCtrler(m_vehicle);
    if (!tele)
        return;
    // Every item: a view takes the ones it shows by their command and passes over the rest.
    const std::shared_ptr<RynTeleBaseDataItem> items[] = {
        tele->ahrsDataItem(), tele->posDataItem(),          tele->targetStabilizeDataItem(),
        tele->rcDataItem(),   tele->flightStatusDataItem(), tele->resDataItem()};
    for (const auto &item : items)
        showItem(item);
}

void TeleViewFigures::handleVehicleAliveChanged(bool alive)
{
    // Rereads liveness from the vehicle held; the argument is only passed on.
    refreshAll();
    emit vehicleAliveChanged(alive);
}

void TeleViewFigures::handleTeleDataChanged(std::shared_ptr<RynTeleBaseDataItem> item, int)
{
    showItem(item);
}
