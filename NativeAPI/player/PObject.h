#ifndef POBJECT_H
#define POBJECT_H

struct PObjectPrivate;

// Base of objects whose life other threads may need to check: every PObject
// is entered in a process-wide registry while it lives.
class PObject
{
public:
    explicit PObject(int type);
    virtual ~PObject();

    PObject(const PObject&) = delete;
    PObject& operator=(const PObject&) = delete;

    virtual int type() const;

    // True while an object at address p is registered (false for null).
    static bool isAlive(const void* p);

private:
    PObjectPrivate* d;
};

#endif // POBJECT_H
