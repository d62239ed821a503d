#ifndef PTIMER_H
#define PTIMER_H

#include <functional>

class PTimerPrivate;

// Calls a callback on a thread of its own after an interval, a given number of
// times (-1: without end). Start, restart and stop may be called from any thread;
// the callback runs on the timer's thread without any lock of the timer held, so
// it may restart its own timer.
class PTimer
{
public:
    PTimer();
    explicit PTimer(const std::function<void()>& callback);
    PTimer(const std::function<void()>& callback, const int& interval);
    PTimer(PTimer&& other) noexcept;
    PTimer& operator=(PTimer&& other) noexcept;
    PTimer(const PTimer&) = delete;
    PTimer& operator=(const PTimer&) = delete;
    ~PTimer();

    int interval() const;
    int repeatCount() const;
    bool firesAtStart() const;
    bool isActive() const;

    // Ignored while the timer is active.
    void setInterval(int interval);
    void setRepeatCount(int count);
    void setFiresAtStart(bool fire);
    void setCallback(const std::function<void()>& callback);

    // An interval or count above 0 replaces the stored one; a fire-at-start
    // other than 0 sets the stored flag. False when active, without callback,
    // or when the stored values give nothing to do.
    bool start(const int& interval = 0, int fireAtStart = 0, const int& count = -1);
    // Active: the countdown begins again from now (bit 0 of fireNow: one shot at
    // once). Inactive: starts with the stored values.
    bool restart(int fireNow = 0);
    // Wakes the worker and waits for it; no callback runs after stop returns
    // (unless called from the callback itself, which cannot wait for itself).
    void stop();

    static void shot(const std::function<void()>& callback, const int& interval,
                     const int& count = 1, int fireAtStart = 0);

private:
    static void startThreadBody(PTimerPrivate* d, int count, int fireAtStart, int interval,
                                std::function<void()> callback);
    static void shotThreadBody(int count, int fireAtStart, int interval,
                               std::function<void()> callback);

    PTimerPrivate* d;
};

#endif // PTIMER_H
