#pragma once

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <thread>

// Lets go of the only owner of an object whose destruction waits for something that `release`
// unblocks: release runs on a thread of its own once the object has expired (or after timeoutMs,
// so a faulty object that lives on cannot hang the test). Returns whether the object ended within
// the owner's reset itself.
template <class T>
bool endsWhenLetGo(std::shared_ptr<T> &owner, const std::function<void()> &release, int timeoutMs = 10000)
{
    const std::weak_ptr<T> watch = owner;
    std::thread releaser([watch, release, timeoutMs] {
        QDeadlineTimer deadline(timeoutMs);
        while (!watch.expired() && !deadline.hasExpired())
            std::this_thread::yield();
        release();
    });
    owner.reset();
    const bool ended = watch.expired();
    releaser.join();
    return ended;
}
