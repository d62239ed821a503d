#ifndef PEVENT_H
#define PEVENT_H

#include "PString.h"
#include "PVariant.h"

class PEventPrivate;
class PEventQueuePrivate;

// An event for a frame: a type and named values, each read and written under
// the event's own mutex. Derived events are deleted through a PEvent pointer.
class PEvent
{
public:
    PEvent();
    explicit PEvent(int type);
    virtual ~PEvent();
    PEvent(const PEvent&) = delete;
    PEvent& operator=(const PEvent&) = delete;

    int type() const;
    void setValue(const PString& key, const PVariant& value);
    PVariant value(const PString& key, const PVariant& defaultValue = PVariant()) const;

private:
    PEventPrivate* d;
};

// First-in first-out queue of events behind its own mutex; it owns the events it
// holds, and take() hands one over to the caller.
class PEventQueue
{
public:
    PEventQueue();
    ~PEventQueue(); // deletes the events still queued
    PEventQueue(const PEventQueue&) = delete;
    PEventQueue& operator=(const PEventQueue&) = delete;

    void post(PEvent* event);
    PEvent* take();       // null when empty
    void clear();         // deletes every queued event
    PEvent* peek() const; // the front event, still owned by the queue; null when empty
    size_t size() const;

private:
    PEventQueuePrivate* d;
};

#endif // PEVENT_H
