#ifndef POBJECT_H
#define POBJECT_H

struct PObjectPrivate;

// Base of objects whose life other threads may need to check: every PObject
// is entered in a process-wide registry while it lives.
class PObject
{
public:
    explicit PObject(int type);
#ifndef _WIN32
    // Type 0.
    PObject();
#endif
    virtual ~PObject();

    PObject(const PObject&) = delete;
    PObject& operator=(const PObject&) = delete;

    virtual int type() const;

    // True while an object at address p is registered (false for null).
    static bool isAlive(const void* p);
    // Builds the registry now (it is otherwise built on first use), so that
    // start-up can fix its place in the order of the library's globals.
    static void initRegistry();

private:
    PObjectPrivate* d;
};

#endif // POBJECT_H
