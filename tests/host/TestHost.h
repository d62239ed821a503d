// Test host: plays the platform for a built component library.
//
// It loads the library (dlopen on Linux, LoadLibrary on Windows), calls its
// four exports, hands each object its own memory manager and connection, and
// calls every interface method through hand-written tables of function
// pointers at the platform's documented positions (never through the
// component's C++ declarations): slot n of an interface part is table entry
// n + 1 on Linux (GCC gives the destructor two entries) and entry n on
// Windows; 32-bit Windows calls with stdcall. Values travel as raw _tVariant
// records laid out per build (48/48/52/64 bytes).
//
//   HostLibrary library;
//   ASSERT_TRUE(library.load(KASSIMO_COMPONENT_LIBRARY)) << library.error();
//   auto object = library.createObject(u"KassimoArdeno4");
//   object->setMemoryManager();                    // the host's manager
//   object->init();                                // the host's connection
//   long open = object->findMethod(u"Open");
//   HostCall call = object->callAsFunc(open, {HostValue::empty()});
//   // call.ok: CallAsFunc's answer; call.result, call.params: values after
//   // the call (texts decoded, the host's blocks freed again)
//   object->connection().errors;                   // every PostError
//   object->memory().requests;                     // every AllocBlock size
//   object->destroy();                             // DestroyObject
//
// The library paths of the tests: KASSIMO_TEST_COMPONENT_LIBRARY (a small
// component built on the framework) and KASSIMO_COMPONENT_LIBRARY (the
// deliverable), both given by tests/CMakeLists.txt.
#ifndef KASSIMO_TESTHOST_H
#define KASSIMO_TESTHOST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace host {

// The platform's record layout in this build.
struct RecordLayout {
    size_t size;
    size_t lengthOffset;
    size_t typeOffset;
};
const RecordLayout& recordLayout();

// Table entry of documented slot n (n >= 1) of an interface part.
int tableEntry(int slot);

std::string toUtf8(const std::u16string& text);

} // namespace host

// One value, to hand in or as read back after a call.
struct HostValue {
    uint16_t type = 0;
    unsigned char value[8] = {}; // the first 8 bytes of the value union
    std::u16string text;         // type 22
    std::string bytes;           // types 8 and 23
    uint32_t length = 0;         // the record's length field (texts, blobs)
    bool nullPointer = true;     // texts and blobs: the value pointer was null

    static HostValue empty();
    static HostValue null();
    static HostValue boolean(bool b);
    static HostValue int32(int32_t v, uint16_t type = 3);
    static HostValue int64(int64_t v, uint16_t type = 17);
    static HostValue real(double v);
    static HostValue real4(float v);
    static HostValue wstr(const std::u16string& text);
    static HostValue str(const std::string& bytes);
    static HostValue blob(const std::string& bytes);
    // Any type code with the given first value bytes.
    static HostValue raw(uint16_t type, int64_t valueBits = 0);

    bool asBool() const { return value[0] != 0; }
    int32_t asInt32() const;
    int64_t asInt64() const;
    double asDouble() const;
    float asFloat() const;
    std::string utf8() const { return host::toUtf8(text); }
};

namespace host {
// The value of a raw record as the platform reads it; frees nothing.
HostValue decodeRecord(const unsigned char* record);
// The text or blob pointer at the start of a record's value.
void* recordPointer(const unsigned char* record);
} // namespace host

namespace host {
// Whether a loaded module (shared object or DLL) holds the address: after an unload, whether
// the library is still mapped.
bool moduleAt(const void* address);
} // namespace host

// A text answered by the component (a name); null when it gave none.
struct HostText {
    bool isNull = true;
    std::u16string text;
    std::string utf8() const { return host::toUtf8(text); }
};

struct HostCall {
    bool ok = false;
    HostValue result;
    std::vector<HostValue> params;
};

struct HostCallOptions {
    bool nullResult = false; // pass no result record
    bool nullParams = false; // pass no parameter array
    long count = -1;         // the count passed; -1: the number of values
};

// The platform's memory manager, one per object. Safe to call from several
// threads at once, as the platform's is; read its records once they are done.
class HostMemory {
public:
    HostMemory();
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;

    void* face(); // the IMemoryManager* to hand over
    // Refuse every later request (AllocBlock answers false).
    void setRefuse(bool refuse) { m_refuse = refuse; }

    std::vector<unsigned long> requests; // every size asked, refused ones too
    size_t freedByComponent = 0;         // FreeBlock calls
    size_t liveBlocks() const;
    bool owns(const void* block) const;
    void release(void* block); // frees a block the component handed over

    bool allocate(void** block, unsigned long size);
    void freeBlock(void** block);

private:
    struct Face {
        const void* const* table;
        HostMemory* owner;
    } m_face;
    bool m_refuse = false;
    std::vector<void*> m_live;
    mutable std::mutex m_mutex;
};

struct PostedError {
    unsigned short wcode;
    std::u16string source;
    std::u16string description;
    long scode;
    std::string utf8() const { return host::toUtf8(description); }
};

// The platform's profile storage behind the connection's profile slots.
// Values are kept by the full name they were written under; a read answers
// texts and blobs (and error descriptions) in blocks of the memory manager.
struct HostProfileStore {
    struct Failure {
        long code;
        std::u16string description; // empty: no description block
    };

    HostMemory* memory = nullptr;               // blocks handed out on reads
    bool refuseRegistration = false;
    std::map<std::u16string, HostValue> values; // name -> value
    std::map<std::u16string, Failure> readFailures;
    std::set<std::u16string> refusedWrites;     // names whose write answers false

    std::vector<std::u16string> registered;     // every RegisterProfileName
    std::vector<std::u16string> reads;          // every ReadProfileValue name
    std::vector<std::u16string> writes;         // every WriteProfileValue name
    size_t platformCalls() const { return registered.size() + reads.size() + writes.size(); }
};

// The platform connection, one per object; PostError may come from several
// threads at once.
class HostConnection {
public:
    HostConnection();
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    void* face(); // the IHostConnection* to hand over
    std::vector<PostedError> errors;
    HostProfileStore profile;

    void post(unsigned short wcode, const char16_t* source, const char16_t* description, long scode);
    bool registerProfile(const char16_t* name);
    bool readProfile(const char16_t* name, unsigned char* record, long* code, char16_t** description);
    bool writeProfile(const char16_t* name, const unsigned char* record);

private:
    struct Face {
        const void* const* table;
        HostConnection* owner;
    } m_face;
    std::mutex m_mutex;
};

class HostLibrary;

// One component object, driven through its interface tables.
class HostObject {
public:
    HostObject(HostLibrary* library, void* object);
    ~HostObject(); // destroys the object when destroy() was not called
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    void* raw() const { return m_object; }
    HostMemory& memory() { return *m_memory; }
    HostConnection& connection() { return *m_connection; }

    // IInitDoneBase
    bool init(bool withConnection = true);
    bool setMemoryManager(bool withManager = true);
    long interfaceVersion();
    void dispose();

    // ILanguageExtenderBase
    bool registerExtensionName(HostText* name);
    long propCount();
    long findProp(const std::u16string& name);
    HostText propName(long index, long alias);
    bool getPropVal(long index, HostValue* value);
    bool setPropVal(long index, const HostValue& value);
    bool isPropReadable(long index);
    bool isPropWritable(long index);
    long methodCount();
    long findMethod(const std::u16string& name);
    HostText methodName(long index, long alias);
    long nParams(long index);
    bool paramDefValue(long method, long param, HostValue* value);
    bool hasRetVal(long index);
    HostCall callAsProc(long index, const std::vector<HostValue>& params, HostCallOptions options = {});
    HostCall callAsFunc(long index, const std::vector<HostValue>& params, HostCallOptions options = {});
    // Finds the method by name, then CallAsFunc.
    HostCall call(const std::u16string& name, const std::vector<HostValue>& params);

    // LocaleBase, UserLanguageBase
    void setLocaleCode(const std::u16string& code);
    void setUserLanguage(const std::u16string& code);

    // DestroyObject; its answer.
    long destroy();

private:
    void* part(int index) const;
    HostCall invoke(bool function, long index, const std::vector<HostValue>& params, HostCallOptions options);
    HostValue readRecord(const unsigned char* record);
    // Calls a slot of ILanguageExtenderBase whose last argument is a record to fill.
    template <class... A>
    bool callIntoRecord(int slot, HostValue* value, A... args);
    HostText takeText(const char16_t* text);

    HostLibrary* m_library;
    void* m_object;
    std::unique_ptr<HostMemory> m_memory;
    std::unique_ptr<HostConnection> m_connection;
};

// A loaded component library and its exports.
class HostLibrary {
public:
    HostLibrary() = default;
    ~HostLibrary();
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;

    bool load(const std::string& path);
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }
    std::string error() const { return m_error; }
    // Where the library's code lay when it was last loaded (its export GetClassNames).
    const void* codeAddress() const { return m_code; }

    const char16_t* classNamesPointer();
    std::u16string classNames();
    int setPlatformCapabilities(int capabilities);
    // GetClassObject; null when the library answered 0. *answer gets the export's answer.
    std::unique_ptr<HostObject> createObject(const std::u16string& name, long* answer = nullptr);
    long getClassObject(const char16_t* name, void** out);
    long destroyObject(void** in);

private:
    void* symbol(const char* name);

    void* m_handle = nullptr;
    const void* m_code = nullptr;
    std::string m_error;
};

#endif // KASSIMO_TESTHOST_H
