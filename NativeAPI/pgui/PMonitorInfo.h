#ifndef PMONITORINFO_H
#define PMONITORINFO_H

// The monitors of the X server (XRandR 1.5 or later). Implemented with the X11
// frame.

#include <memory>
#include <vector>

class PMonitorInfoOSSpec
{
};

class PMonitorInfoPrivate
{
public:
    bool primary = false;
    int id = 0; // 1-based position in the list
    int screen[4] = {0, 0, 0, 0}; // x, y, width, height
    int work[4] = {0, 0, 0, 0};   // the same values on X11
    std::shared_ptr<PMonitorInfoOSSpec> os;
};

class PMonitorInfo
{
public:
    PMonitorInfo();
    // Takes ownership.
    explicit PMonitorInfo(PMonitorInfoPrivate* d);

    // Id, width and height all above 0.
    bool isValid() const;
    bool isPrimary() const;
    int id() const;
    void geometry(int& x, int& y, int& w, int& h) const;
    void workArea(int& x, int& y, int& w, int& h) const;

    // Empty when the display or XRandR 1.5 is missing.
    static std::vector<PMonitorInfo> monitors();

private:
    std::shared_ptr<PMonitorInfoPrivate> d;
    std::shared_ptr<PMonitorInfoOSSpec> os;
};

#endif // PMONITORINFO_H
