#pragma once

#include <memory>

struct _RynPFrame_t;

// What a request queue needs of the vehicle it serves: its id (replies from other senders are
// not acknowledgements), a plain send for resends and next parts, and the acknowledgement marks
// of its link-loss statistics. The vehicle controller implements it; the queue holds it weakly.
//
// sendRynPFrame, markAckExpectedForStats and markAckLostForStats are also called from the queue's
// own thread.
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
