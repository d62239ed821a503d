/*
 * PEvent carries a type and a set of named values guarded by its own mutex; PEventQueue is a
 * first-in, first-out list of event pointers under one mutex. A posted event belongs to the queue
 * until take() hands it back to the caller, and clear() and the destructor delete any that are
 * still queued. peek() returns the front without removing it, so that event stays the queue's.
 */
#include "PEvent.h"

#include "KeyValue.h"

#include <list>
#include <mutex>

class PEventPrivate
{
public:
    int type = 0;
    // Mutable so that the const value() can lock it.
    mutable std::mutex mutex;
    KeyValue<PString, PVariant> values;
};

PEvent::PEvent() : d(new PEventPrivate) {}

PEvent::PEvent(int type) : d(new PEventPrivate)
{
    d->type = type;
}

PEvent::~PEvent()
{
    delete d;
}

int PEvent::type() const
{
    return d->type;
}

void PEvent::setValue(const PString& key, const PVariant& value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->values.setValue(key, value);
}

PVariant PEvent::value(const PString& key, const PVariant& defaultValue) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->values.value(key, defaultValue);
}

class PEventQueuePrivate
{
public:
    mutable std::mutex mutex;
    std::list<PEvent*> events;
};

PEventQueue::PEventQueue() : d(new PEventQueuePrivate) {}

PEventQueue::~PEventQueue()
{
    clear();
    delete d;
}

void PEventQueue::post(PEvent* event)
{
    // A null event is dropped, so a null from take() always means an empty queue.
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->events.push_back(event);
}

PEvent* PEventQueue::take()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->events.empty())
        return nullptr;
    PEvent* event = d->events.front();
    d->events.pop_front();
    return event;
}

void PEventQueue::clear()
{
    // Events are swapped out under the lock and deleted after it is released, so their destructors
    // never run while the queue is locked.
    std::list<PEvent*> events;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        events.swap(d->events);
    }
    for (PEvent* event : events)
        delete event;
}

PEvent* PEventQueue::peek() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->events.empty() ? nullptr : d->events.front();
}

size_t PEventQueue::size() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->events.size();
}
