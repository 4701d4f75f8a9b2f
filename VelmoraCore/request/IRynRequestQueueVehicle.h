#pragma once

#include <memory>

struct _RynPFrame_t;

// What a request queue needs of the vehicle it serves: its id (replies from other senders are
// not acknowledgements), a plain send for resends and next parts, and the acknowledgement marks
// of its link-loss statistics. The vehicle controller implements it.
//
// The queue holds it weakly in the GUI thread. Its own thread never owns it, so that the vehicle
// always ends in its owner's thread the moment its owner lets go: that thread calls sendRynPFrame,
// markAckExpectedForStats and markAckLostForStats while the vehicle is still held, and an
// implementation therefore stops its queue first thing in its destructor, before any of its
// members goes.
class IRynRequestQueueVehicle
{
public:
    virtual ~IRynRequestQueueVehicle() = default;

    virtual int vehicleId() const = 0;
    virtual bool sendRynPFrame(const std::shared_ptr<_RynPFrame_t> &frame) = 0;
    virtual void markAckExpectedForStats() = 0;
    virtual void markAckReceivedForStats() = 0;
    virtual void markAckLostForStats() = 0;
};
