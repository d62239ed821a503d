// The platform's add-in interface as the component sees it: the value record
// _tVariant, the services the platform hands over (IMemoryManager,
// IHostConnection), the four interface parts the component implements
// (IComponentBase) and the exported entry points.
//
// The platform calls every interface method by its position in the virtual
// table, so the declarations below are binary contracts:
// - Linux platforms are built with GCC: slot 0 of each part is a virtual
//   destructor, which takes two table entries; the first method is entry 2.
// - Windows platforms use the Windows C++ layout: slot 0 is one entry (a
//   deleting destructor taking a flags word); the first method is entry 1.
//   GCC would give a virtual destructor two entries there too, so on Windows
//   slot 0 is declared as an ordinary virtual function instead.
// - 32-bit Windows calls interface methods with the stdcall convention
//   (PLATFORM_CALL); it is empty elsewhere. The exports are plain C (cdecl).
// Strings that cross the interface are zero-terminated 16-bit UTF-16 units
// (WCHAR_T) in every build.
#ifndef PLATFORMTYPES_H
#define PLATFORMTYPES_H

#include <cstddef>
#include <cstdint>

typedef char16_t WCHAR_T;

#if defined(_WIN32) && !defined(_WIN64)
#define PLATFORM_CALL __stdcall
#else
#define PLATFORM_CALL
#endif

#if defined(_WIN32)
#define PLATFORM_EXPORT extern "C" __declspec(dllexport)
// One table entry: the platform's deleting destructor (bit 0 of flags: free
// the memory). Parts implemented by the platform never have it called by the
// component; PlatformNativeBase overrides it with the real semantics.
#define PLATFORM_INTERFACE_SLOT0(Name)                                         \
public:                                                                        \
    virtual void* PLATFORM_CALL deletingDestructor(unsigned int) { return this; } \
                                                                               \
protected:                                                                     \
    ~Name() = default;                                                         \
                                                                               \
public:
#else
#define PLATFORM_EXPORT extern "C" __attribute__((visibility("default")))
#define PLATFORM_INTERFACE_SLOT0(Name)                                         \
public:                                                                        \
    virtual ~Name() = default;
#endif

// Marks a function that calls into the platform's objects (IMemoryManager,
// IHostConnection): they are not C++ objects of this library, so the
// sanitizer's dynamic type check does not apply to them.
#if defined(__GNUC__) || defined(__clang__)
#define PLATFORM_FOREIGN_CALL __attribute__((no_sanitize("vptr")))
#else
#define PLATFORM_FOREIGN_CALL
#endif

// Type codes of _tVariant::vt.
enum PTVariantType : uint16_t {
    VTYPE_EMPTY = 0,
    VTYPE_NULL = 1,
    VTYPE_I2 = 2,
    VTYPE_I4 = 3,
    VTYPE_R4 = 4,
    VTYPE_R8 = 5,
    VTYPE_DATE = 6,
    VTYPE_TM = 7,
    VTYPE_PSTR = 8,
    VTYPE_INTERFACE = 9,
    VTYPE_ERROR = 10,
    VTYPE_BOOL = 11,
    VTYPE_VARIANT = 12,
    VTYPE_I1 = 13,
    VTYPE_UI1 = 14,
    VTYPE_UI2 = 15,
    VTYPE_UI4 = 16,
    VTYPE_I8 = 17,
    VTYPE_UI8 = 18,
    VTYPE_INT = 19,
    VTYPE_UINT = 20,
    VTYPE_HRESULT = 21,
    VTYPE_PWSTR = 22,
    VTYPE_BLOB = 23,
    VTYPE_CLSID = 24,
    VTYPE_STR_BLOB = 0x0fff,
    VTYPE_VECTOR = 0x1000,
    VTYPE_ARRAY = 0x2000,
    VTYPE_BYREF = 0x4000,
    VTYPE_RESERVED = 0x8000,
    VTYPE_ILLEGAL = 0xffff,
};

// Width of the value union per build: the platform's record also carries a
// calendar time there, whose size differs between the C libraries.
#if defined(_WIN32)
#define PLATFORM_TVARIANT_VALUE_BYTES 40
#elif defined(__LP64__)
#define PLATFORM_TVARIANT_VALUE_BYTES 56
#else
#define PLATFORM_TVARIANT_VALUE_BYTES 44
#endif

// The platform's value record. Only the value union, the length next to the
// text/blob pointer and vt are meaningful; the rest is never read.
struct _tVariant {
    union {
        bool bVal;
        int8_t i8Val;
        int16_t i16Val;
        int32_t i32Val;
        int64_t i64Val;
        uint8_t ui8Val;
        uint16_t ui16Val;
        uint32_t ui32Val;
        uint64_t ui64Val;
        float fltVal;
        double dblVal;
        struct {
            char* pstrVal;
            uint32_t strLen; // bytes, for VTYPE_PSTR and VTYPE_BLOB
        };
        struct {
            WCHAR_T* pwstrVal;
            uint32_t wstrLen; // 16-bit units, for VTYPE_PWSTR
        };
        unsigned char valueBytes[PLATFORM_TVARIANT_VALUE_BYTES];
    };
    uint32_t cbElements;
    uint16_t vt;
};
typedef _tVariant tVariant;

#if defined(_WIN32)
static_assert(sizeof(_tVariant) == 48, "_tVariant must be 48 bytes on Windows");
static_assert(offsetof(_tVariant, vt) == 44, "_tVariant::vt must be at 44 on Windows");
#if defined(_WIN64)
static_assert(offsetof(_tVariant, strLen) == 8, "length must follow the pointer");
#else
static_assert(offsetof(_tVariant, strLen) == 4, "length must follow the pointer");
#endif
#elif defined(__LP64__)
static_assert(sizeof(_tVariant) == 64, "_tVariant must be 64 bytes on 64-bit Linux");
static_assert(offsetof(_tVariant, vt) == 60, "_tVariant::vt must be at 60 on 64-bit Linux");
static_assert(offsetof(_tVariant, strLen) == 8, "length must follow the pointer");
#else
static_assert(sizeof(_tVariant) == 52, "_tVariant must be 52 bytes on 32-bit Linux");
static_assert(offsetof(_tVariant, vt) == 48, "_tVariant::vt must be at 48 on 32-bit Linux");
static_assert(offsetof(_tVariant, strLen) == 4, "length must follow the pointer");
#endif
static_assert(offsetof(_tVariant, wstrLen) == offsetof(_tVariant, strLen), "one length field");

// Memory for everything handed to the platform; the platform frees it.
class IMemoryManager {
    PLATFORM_INTERFACE_SLOT0(IMemoryManager)
    virtual bool PLATFORM_CALL AllocBlock(void** block, unsigned long size) = 0;
    virtual void PLATFORM_CALL FreeBlock(void** block) = 0;
};

// The platform connection handed to Init.
class IHostConnection {
    PLATFORM_INTERFACE_SLOT0(IHostConnection)
    virtual bool PLATFORM_CALL PostError(unsigned short wcode, const WCHAR_T* source,
                                         const WCHAR_T* description, long scode) = 0;
    virtual bool PLATFORM_CALL ReadProfileValue(const WCHAR_T* name, tVariant* value,
                                                long* errorCode, WCHAR_T** errorDescription) = 0;
    virtual bool PLATFORM_CALL WriteProfileValue(const WCHAR_T* name, tVariant* value) = 0;
    virtual bool PLATFORM_CALL RegisterProfileName(const WCHAR_T* name) = 0;
};

class IInitDoneBase {
    PLATFORM_INTERFACE_SLOT0(IInitDoneBase)
    virtual bool PLATFORM_CALL Init(IHostConnection* connection) = 0;
    virtual bool PLATFORM_CALL setMemoryManager(IMemoryManager* manager) = 0;
    virtual long PLATFORM_CALL GetInterfaceVersion() = 0;
    virtual void PLATFORM_CALL Dispose() = 0;
};

class ILanguageExtenderBase {
    PLATFORM_INTERFACE_SLOT0(ILanguageExtenderBase)
    virtual bool PLATFORM_CALL RegisterExtensionName(WCHAR_T** name) = 0;
    virtual long PLATFORM_CALL GetNPropCount() = 0;
    virtual long PLATFORM_CALL FindPropIndex(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* PLATFORM_CALL GetPropName(long index, long alias) = 0;
    virtual bool PLATFORM_CALL GetPropVal(const long index, tVariant* value) = 0;
    virtual bool PLATFORM_CALL SetPropVal(const long index, tVariant* value) = 0;
    virtual bool PLATFORM_CALL IsPropReadable(const long index) = 0;
    virtual bool PLATFORM_CALL IsPropWritable(const long index) = 0;
    virtual long PLATFORM_CALL GetNMethodCount() = 0;
    virtual long PLATFORM_CALL FindMethodIndex(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* PLATFORM_CALL GetMethodName(const long index, const long alias) = 0;
    virtual long PLATFORM_CALL GetNParams(const long index) = 0;
    virtual bool PLATFORM_CALL GetParamDefValue(const long method, const long param, tVariant* value) = 0;
    virtual bool PLATFORM_CALL HasRetVal(const long index) = 0;
    virtual bool PLATFORM_CALL CallAsProc(const long index, tVariant* params, const long count) = 0;
    virtual bool PLATFORM_CALL CallAsFunc(const long index, tVariant* result, tVariant* params,
                                          const long count) = 0;
};

class LocaleBase {
    PLATFORM_INTERFACE_SLOT0(LocaleBase)
    virtual void PLATFORM_CALL SetLocaleCode(const WCHAR_T* code) = 0;
};

class UserLanguageBase {
    PLATFORM_INTERFACE_SLOT0(UserLanguageBase)
    virtual void PLATFORM_CALL SetUserLanguage(const WCHAR_T* code) = 0;
};

// The object the platform holds: four parts, each with its own table, at
// consecutive pointer-sized offsets.
class IComponentBase : public IInitDoneBase,
                       public ILanguageExtenderBase,
                       public LocaleBase,
                       public UserLanguageBase {
#if defined(_WIN32)
protected:
    ~IComponentBase() = default;
#else
public:
    ~IComponentBase() override = default;
#endif
};

// Exported entry points of a component library (plain C, undecorated names).
PLATFORM_EXPORT const WCHAR_T* GetClassNames();
PLATFORM_EXPORT long GetClassObject(const WCHAR_T* name, IComponentBase** out);
PLATFORM_EXPORT long DestroyObject(IComponentBase** in);
PLATFORM_EXPORT int SetPlatformCapabilities(const int capabilities);

#endif // PLATFORMTYPES_H
