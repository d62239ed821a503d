#ifndef GUITESTEVENTS_H
#define GUITESTEVENTS_H

#include "PEvent.h"

#include <atomic>

// An event that counts its destructions, to see who deletes it.
class CountedEvent : public PEvent
{
public:
    CountedEvent(int type, std::atomic<int>& deleted) : PEvent(type), m_deleted(deleted) {}
    ~CountedEvent() override { ++m_deleted; }

private:
    std::atomic<int>& m_deleted;
};

#endif // GUITESTEVENTS_H
