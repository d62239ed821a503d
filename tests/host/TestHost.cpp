/*
 * Loads a component library, creates objects through its exports and calls each interface slot by
 * index through the object's raw function tables. In return it hands the component its own memory
 * manager and connection, each a two-word object (table, owner) whose table entries forward to
 * HostMemory and HostConnection. Values cross both ways as fixed-size records laid out per
 * platform by recordLayout: writeRecords encodes them, decodeRecord and readRecord decode them.
 * Every block the component receives or hands back goes through one HostMemory, so blocks still
 * live after a call show up in liveBlocks.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
// Table entries are called as __stdcall only on 32-bit Windows; everywhere else the default
// convention applies, so the same typedefs work on both sides of the call.
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

namespace host {

// Each build gets one fixed record layout; the value bytes, and for text or blob records the data
// pointer, always start at offset 0, while the length and type sit at the offsets held here.
const RecordLayout& recordLayout()
{
#if defined(_WIN32)
    static const RecordLayout layout = {48, sizeof(void*), 44};
#elif defined(__LP64__)
    static const RecordLayout layout = {64, 8, 60};
#else
    static const RecordLayout layout = {52, 4, 48};
#endif
    return layout;
}

// Slot numbers count from a single destructor entry, as on Windows; other platforms have two
// destructor entries, so slot 1 is table entry 1 on Windows and entry 2 elsewhere.
int tableEntry(int slot)
{
#if defined(_WIN32)
    return slot;
#else
    return slot + 1;
#endif
}

// Encodes UTF-16 as UTF-8 one code point at a time, e.g. u"é" (0xE9) becomes the two bytes 0xC3
// 0xA9.
std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Only a high surrogate followed by a low one is combined: 0xD83D 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80; an unpaired surrogate is written
        // as a three-byte sequence.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Calls documented slot `slot` of the interface part at `part`: the part's
// first word is its table; `this` goes first, as the platform passes it.
template <class R, class... A>
R callSlot(void* part, int slot, A... args)
{
    // Every argument type is taken from the call site, so callers must pass exactly the types the
    // slot expects, e.g. long rather than int for an index.
    typedef R(HOST_CALL * Fn)(void*, A...);
    // The part is treated as an object whose first word points to its function table.
    void* const* table = *static_cast<void* const* const*>(part);
    Fn fn = reinterpret_cast<Fn>(table[tableEntry(slot)]);
    return fn(part, args...);
}

} // namespace host

using host::callSlot;

namespace host {

// Reads the record's first word as a pointer with memcpy, so the record needs no particular
// alignment.
void* recordPointer(const unsigned char* record)
{
    void* pointer = nullptr;
    std::memcpy(&pointer, record, sizeof pointer);
    return pointer;
}

// Copies the value bytes and type out of a record; for types 8, 22 and 23 it also reads the
// pointer and length and copies the data, so the record's block can be released afterwards.
HostValue decodeRecord(const unsigned char* record)
{
    const RecordLayout& layout = recordLayout();
    HostValue value;
    std::memcpy(value.value, record, sizeof value.value);
    std::memcpy(&value.type, record + layout.typeOffset, sizeof value.type);
    // For type 22 the length counts char16_t units and the data becomes text; for 8 and 23 it
    // counts bytes and the data becomes bytes.
    if (value.type == 8 || value.type == 22 || value.type == 23) {
        void* pointer = recordPointer(record);
        std::memcpy(&value.length, record + layout.lengthOffset, sizeof value.length);
        value.nullPointer = pointer == nullptr;
        if (pointer && value.type == 22)
            value.text.assign(static_cast<const char16_t*>(pointer), value.length);
        else if (pointer)
            value.bytes.assign(static_cast<const char*>(pointer), value.length);
    }
    return value;
}

} // namespace host

// Tells whether an address lies inside any loaded module.
bool host::moduleAt(const void* address)
{
#if defined(_WIN32)
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT makes the lookup take no reference on the module, so nothing has to be
    // freed afterwards.
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(address), &module) != 0;
#else
    Dl_info info;
    return dladdr(address, &info) != 0;
#endif
}

// HostValue

namespace {

// Stores the raw bytes of v at the start of the value area; int64 and double are stored here, so
// that area is at least eight bytes.
template <class T>
HostValue withValue(uint16_t type, T v)
{
    HostValue value;
    value.type = type;
    std::memcpy(value.value, &v, sizeof(T));
    return value;
}

// The host's tables. Entry 0 (Windows) or entries 0 and 1 (Linux) are the
// destructor; the component never calls them.
#if defined(_WIN32)
void* HOST_CALL deletingDestructor(void* self, unsigned int) { return self; }
// Windows tables start with a single destructor entry, matching tableEntry's numbering.
#define HOST_DESTRUCTOR_ENTRIES reinterpret_cast<const void*>(&deletingDestructor)
#else
// Other platforms reserve two destructor entries, which is why tableEntry adds one there.
void destructorEntry(void*) {}
#define HOST_DESTRUCTOR_ENTRIES reinterpret_cast<const void*>(&destructorEntry), \
                                reinterpret_cast<const void*>(&destructorEntry)
#endif

// The component sees this as an object: the table comes first, as callSlot expects, and owner lets
// each entry reach the HostMemory behind it.
struct MemoryFace {
    const void* const* table;
    HostMemory* owner;
};

// Table entry: forwards an allocation request from the component to the owning HostMemory.
bool HOST_CALL allocBlock(MemoryFace* self, void** block, unsigned long size)
{
    return self->owner->allocate(block, size);
}

void HOST_CALL freeBlock(MemoryFace* self, void** block)
{
    self->owner->freeBlock(block);
}

// Entry order after the destructor entries gives the slot numbers the component uses: allocation
// first, freeing second.
const void* const kMemoryTable[] = {
    HOST_DESTRUCTOR_ENTRIES,
    reinterpret_cast<const void*>(&allocBlock),
    reinterpret_cast<const void*>(&freeBlock),
};

// Same two-word shape as MemoryFace, with the owner being the HostConnection.
struct ConnectionFace {
    const void* const* table;
    HostConnection* owner;
};

// Records the error and always answers true, whatever was posted.
bool HOST_CALL postError(ConnectionFace* self, unsigned short wcode, const char16_t* source,
                         const char16_t* description, long scode)
{
    self->owner->post(wcode, source, description, scode);
    return true;
}

bool HOST_CALL readProfileValue(ConnectionFace* self, const char16_t* name, void* value, long* code,
                                char16_t** description)
{
    return self->owner->readProfile(name, static_cast<unsigned char*>(value), code, description);
}

bool HOST_CALL writeProfileValue(ConnectionFace* self, const char16_t* name, void* value)
{
    return self->owner->writeProfile(name, static_cast<const unsigned char*>(value));
}

bool HOST_CALL registerProfileName(ConnectionFace* self, const char16_t* name)
{
    return self->owner->registerProfile(name);
}

// After the destructor entries come error posting, profile read, profile write and profile name
// registration, in the slot order the component calls them.
const void* const kConnectionTable[] = {
    HOST_DESTRUCTOR_ENTRIES,
    reinterpret_cast<const void*>(&postError),
    reinterpret_cast<const void*>(&readProfileValue),
    reinterpret_cast<const void*>(&writeProfileValue),
    reinterpret_cast<const void*>(&registerProfileName),
};

// A null pointer becomes an empty string, so recorded names and texts cannot tell null from empty.
std::u16string zeroTerminated(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

HostValue HostValue::empty() { return HostValue(); }
HostValue HostValue::null() { return raw(1); }
// A boolean is a single byte, 0 or 1, under type 11.
HostValue HostValue::boolean(bool b) { return withValue<uint8_t>(11, b ? 1 : 0); }
HostValue HostValue::int32(int32_t v, uint16_t type) { return withValue(type, v); }
HostValue HostValue::int64(int64_t v, uint16_t type) { return withValue(type, v); }
HostValue HostValue::real(double v) { return withValue(5, v); }
HostValue HostValue::real4(float v) { return withValue(4, v); }
HostValue HostValue::raw(uint16_t type, int64_t valueBits) { return withValue(type, valueBits); }

// length is the count of char16_t units without a terminator; nullPointer is false, so even an
// empty text is passed with a real pointer.
HostValue HostValue::wstr(const std::u16string& text)
{
    HostValue value;
    value.type = 22;
    value.text = text;
    value.length = static_cast<uint32_t>(text.size());
    value.nullPointer = false;
    return value;
}

HostValue HostValue::str(const std::string& bytes)
{
    HostValue value;
    value.type = 8;
    value.bytes = bytes;
    value.length = static_cast<uint32_t>(bytes.size());
    value.nullPointer = false;
    return value;
}

// A blob is built exactly like str and differs only in its type, 23.
HostValue HostValue::blob(const std::string& bytes)
{
    HostValue value = str(bytes);
    value.type = 23;
    return value;
}

namespace {

// memcpy reads the value area without alignment or aliasing concerns.
template <class T>
T valueAs(const unsigned char* bytes)
{
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

} // namespace

int32_t HostValue::asInt32() const { return valueAs<int32_t>(value); }
int64_t HostValue::asInt64() const { return valueAs<int64_t>(value); }
double HostValue::asDouble() const { return valueAs<double>(value); }
float HostValue::asFloat() const { return valueAs<float>(value); }

// HostMemory

HostMemory::HostMemory() : m_face{kMemoryTable, this} {}

// Frees every block the component still holds; nothing else can be calling at this point, so no
// lock is taken.
HostMemory::~HostMemory()
{
    for (void* block : m_live)
        std::free(block);
}

void* HostMemory::face() { return &m_face; }

size_t HostMemory::liveBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live.size();
}

bool HostMemory::owns(const void* block) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_live.begin(), m_live.end(), block) != m_live.end();
}

// A block not on the live list is left alone, so releasing the same block twice, or a pointer this
// manager never handed out, does nothing.
void HostMemory::release(void* block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_live.begin(), m_live.end(), block);
    if (it == m_live.end())
        return;
    std::free(*it);
    m_live.erase(it);
}

// Every request size is recorded, including refused ones and those with a null out-pointer.
bool HostMemory::allocate(void** block, unsigned long size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    requests.push_back(size);
    if (m_refuse || !block)
        return false;
    // Filled with a pattern, so that a missing terminator shows.
    void* memory = std::malloc(size ? size : 1);
    // A zero-byte request still gets one byte, so each successful allocation yields a distinct
    // live pointer.
    std::memset(memory, 0xA5, size ? size : 1);
    m_live.push_back(memory);
    *block = memory;
    return true;
}

// Counts every free call from the component, including calls with a null pointer.
void HostMemory::freeBlock(void** block)
{
    {
        // The lock is scoped so it is released before release(), which takes the same
        // non-recursive mutex and would deadlock otherwise.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++freedByComponent;
    }
    // After release the caller's pointer is cleared, as the component sees it.
    if (block && *block) {
        release(*block);
        *block = nullptr;
    }
}

// HostConnection

HostConnection::HostConnection() : m_face{kConnectionTable, this} {}

void* HostConnection::face() { return &m_face; }

// Errors may be posted from any thread, so the list is guarded; profile calls below take no lock.
void HostConnection::post(unsigned short wcode, const char16_t* source, const char16_t* description, long scode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    errors.push_back({wcode, zeroTerminated(source), zeroTerminated(description), scode});
}

// The name is recorded even when registration is refused.
bool HostConnection::registerProfile(const char16_t* name)
{
    profile.registered.push_back(zeroTerminated(name));
    return !profile.refuseRegistration;
}

// Answers from profile.values, unless the name is in readFailures, which wins even when a value is
// also stored.
bool HostConnection::readProfile(const char16_t* name, unsigned char* record, long* code, char16_t** description)
{
    const std::u16string key = zeroTerminated(name);
    profile.reads.push_back(key);
    const auto failure = profile.readFailures.find(key);
    const auto found = profile.values.find(key);
    if (failure != profile.readFailures.end() || found == profile.values.end()) {
        // A name that is simply missing reports code 0; a listed failure reports its own code.
        if (code)
            *code = failure != profile.readFailures.end() ? failure->second.code : 0;
        if (description && failure != profile.readFailures.end() && !failure->second.description.empty()) {
            const std::u16string& text = failure->second.description;
            void* block = nullptr;
            // The failure text is allocated from the shared HostMemory with its terminator, so
            // until the component frees it the block counts as live.
            profile.memory->allocate(&block, static_cast<unsigned long>((text.size() + 1) * sizeof(char16_t)));
            std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(char16_t));
            *description = static_cast<char16_t*>(block);
        }
        return false;
    }
    const host::RecordLayout& layout = host::recordLayout();
    const HostValue& value = found->second;
    // The record is zeroed to its full size first, so bytes the stored value does not set read as
    // zero.
    std::memset(record, 0, layout.size);
    std::memcpy(record, value.value, sizeof value.value);
    std::memcpy(record + layout.typeOffset, &value.type, sizeof value.type);
    if (value.type == 8 || value.type == 22 || value.type == 23) {
        const bool wide = value.type == 22;
        // Text copies include the terminator but the stored length does not: u"ab" gives a 6-byte
        // block and length 2.
        const size_t bytes = wide ? (value.text.size() + 1) * sizeof(char16_t) : value.bytes.size() + 1;
        void* block = nullptr;
        profile.memory->allocate(&block, static_cast<unsigned long>(bytes));
        std::memcpy(block, wide ? static_cast<const void*>(value.text.c_str()) : value.bytes.c_str(), bytes);
        const uint32_t length = static_cast<uint32_t>(wide ? value.text.size() : value.bytes.size());
        std::memcpy(record, &block, sizeof block);
        std::memcpy(record + layout.lengthOffset, &length, sizeof length);
    }
    return true;
}

// Refused names are still recorded in writes; only the store is skipped.
bool HostConnection::writeProfile(const char16_t* name, const unsigned char* record)
{
    const std::u16string key = zeroTerminated(name);
    profile.writes.push_back(key);
    if (profile.refusedWrites.count(key))
        return false;
    // The record stays the caller's: its blocks are the caller's to free.
    profile.values[key] = host::decodeRecord(record);
    return true;
}

// HostObject

HostObject::HostObject(HostLibrary* library, void* object)
    : m_library(library), m_object(object), m_memory(new HostMemory), m_connection(new HostConnection)
{
    // Profile reads allocate from the same manager this object hands to the component, so all its
    // blocks are counted in one place.
    m_connection->profile.memory = m_memory.get();
}

HostObject::~HostObject()
{
    // destroy clears m_object, so an object already destroyed explicitly is not destroyed again
    // here.
    if (m_object)
        destroy();
}

// Part n is the n-th pointer-sized word of the object, each holding one table: part 0 serves setup
// calls, part 1 properties and methods, parts 2 and 3 the locale code and the user language.
void* HostObject::part(int index) const
{
    return static_cast<char*>(m_object) + index * sizeof(void*);
}

bool HostObject::init(bool withConnection)
{
    // Passing null instead of the connection lets a call run Init without any connection.
    return callSlot<bool>(part(0), 1, withConnection ? m_connection->face() : nullptr);
}

bool HostObject::setMemoryManager(bool withManager)
{
    return callSlot<bool>(part(0), 2, withManager ? m_memory->face() : nullptr);
}

long HostObject::interfaceVersion() { return callSlot<long>(part(0), 3); }
void HostObject::dispose() { callSlot<void>(part(0), 4); }

// Copies a text the component handed over, then returns its block to the manager; a null pointer
// leaves the result at HostText's defaults.
HostText HostObject::takeText(const char16_t* text)
{
    HostText result;
    if (text) {
        result.isNull = false;
        result.text = text;
        m_memory->release(const_cast<char16_t*>(text));
    }
    return result;
}

bool HostObject::registerExtensionName(HostText* name)
{
    char16_t* text = nullptr;
    // The component writes its answer into text, which is then taken over like any other
    // handed-over text.
    const bool answer = callSlot<bool>(part(1), 1, &text);
    const HostText taken = takeText(text);
    if (name)
        *name = taken;
    return answer;
}

long HostObject::propCount() { return callSlot<long>(part(1), 2); }

long HostObject::findProp(const std::u16string& name)
{
    return callSlot<long>(part(1), 3, name.c_str());
}

HostText HostObject::propName(long index, long alias)
{
    return takeText(callSlot<const char16_t*>(part(1), 4, index, alias));
}

template <class... A>
bool HostObject::callIntoRecord(int slot, HostValue* value, A... args)
{
    // The zero-filled record goes last in the argument list; whatever the component leaves in it
    // is decoded, and a handed-over block released, even when the call answers false.
    std::vector<unsigned char> record(host::recordLayout().size, 0);
    const bool answer = callSlot<bool>(part(1), slot, args..., static_cast<void*>(record.data()));
    const HostValue read = readRecord(record.data());
    if (value)
        *value = read;
    return answer;
}

bool HostObject::getPropVal(long index, HostValue* value)
{
    return callIntoRecord(5, value, index);
}

namespace {

// Lays values out as an array of records; texts and blobs point into the
// values themselves, which outlive the call.
std::vector<unsigned char> writeRecords(const std::vector<HostValue>& values, std::vector<std::u16string>& texts)
{
    const host::RecordLayout& layout = host::recordLayout();
    // At least one record is allocated, so even an empty list yields a usable buffer for the
    // params pointer.
    std::vector<unsigned char> records(std::max<size_t>(values.size(), 1) * layout.size, 0);
    texts.clear();
    // Reserving up front keeps push_back from reallocating, which would move short strings and
    // leave earlier record pointers dangling.
    texts.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const HostValue& v = values[i];
        unsigned char* record = records.data() + i * layout.size;
        std::memcpy(record, v.value, sizeof v.value);
        const void* pointer = nullptr;
        // Texts point into a copy in texts, bytes directly into the value, so both the values and
        // texts must stay alive until the call returns.
        if (v.type == 22 && !v.nullPointer) {
            texts.push_back(v.text);
            pointer = texts.back().c_str();
        } else if ((v.type == 8 || v.type == 23) && !v.nullPointer) {
            pointer = v.bytes.data();
        }
        // Text and blob types always get a pointer and length, even a null pointer, so a record
        // can carry a null pointer with any chosen length.
        if (pointer || v.type == 22 || v.type == 8 || v.type == 23) {
            std::memcpy(record, &pointer, sizeof pointer);
            std::memcpy(record + layout.lengthOffset, &v.length, sizeof v.length);
        }
        std::memcpy(record + layout.typeOffset, &v.type, sizeof v.type);
    }
    return records;
}

} // namespace

bool HostObject::setPropVal(long index, const HostValue& value)
{
    std::vector<std::u16string> texts;
    // texts lives in this scope, keeping the string the record points to valid for the whole call.
    std::vector<unsigned char> record = writeRecords({value}, texts);
    return callSlot<bool>(part(1), 6, index, static_cast<void*>(record.data()));
}

bool HostObject::isPropReadable(long index) { return callSlot<bool>(part(1), 7, index); }
bool HostObject::isPropWritable(long index) { return callSlot<bool>(part(1), 8, index); }
long HostObject::methodCount() { return callSlot<long>(part(1), 9); }

long HostObject::findMethod(const std::u16string& name)
{
    return callSlot<long>(part(1), 10, name.c_str());
}

HostText HostObject::methodName(long index, long alias)
{
    return takeText(callSlot<const char16_t*>(part(1), 11, index, alias));
}

long HostObject::nParams(long index) { return callSlot<long>(part(1), 12, index); }

bool HostObject::paramDefValue(long method, long param, HostValue* value)
{
    return callIntoRecord(13, value, method, param);
}

bool HostObject::hasRetVal(long index) { return callSlot<bool>(part(1), 14, index); }

HostValue HostObject::readRecord(const unsigned char* record)
{
    HostValue value = host::decodeRecord(record);
    // Blocks the component handed over belong to the platform now.
    if (!value.nullPointer)
        m_memory->release(host::recordPointer(record));
    return value;
}

HostCall HostObject::invoke(bool function, long index, const std::vector<HostValue>& params, HostCallOptions options)
{
    std::vector<std::u16string> texts;
    std::vector<unsigned char> records = writeRecords(params, texts);
    // The result record is filled with 0xCC instead of zero, so fields the component never writes
    // do not read as zero.
    std::vector<unsigned char> result(host::recordLayout().size, 0xCC);
    void* paramsPointer = options.nullParams ? nullptr : records.data();
    void* resultPointer = options.nullResult ? nullptr : result.data();
    // A non-negative options.count is passed instead of the real parameter count, letting a call
    // claim more or fewer parameters than given.
    const long count = options.count >= 0 ? options.count : static_cast<long>(params.size());

    HostCall call;
    if (function)
        call.ok = callSlot<bool>(part(1), 16, index, resultPointer, paramsPointer, count);
    else
        call.ok = callSlot<bool>(part(1), 15, index, paramsPointer, count);
    if (function)
        call.result = readRecord(result.data());
    // Every parameter record is read back, returning values the component wrote into them and
    // releasing blocks it handed over.
    for (size_t i = 0; i < params.size(); ++i)
        call.params.push_back(readRecord(records.data() + i * host::recordLayout().size));
    return call;
}

HostCall HostObject::callAsProc(long index, const std::vector<HostValue>& params, HostCallOptions options)
{
    return invoke(false, index, params, options);
}

HostCall HostObject::callAsFunc(long index, const std::vector<HostValue>& params, HostCallOptions options)
{
    return invoke(true, index, params, options);
}

HostCall HostObject::call(const std::u16string& name, const std::vector<HostValue>& params)
{
    // Looks the name up and calls it as a function with default options, passing on whatever index
    // findMethod answers.
    return callAsFunc(findMethod(name), params);
}

void HostObject::setLocaleCode(const std::u16string& code)
{
    callSlot<void>(part(2), 1, code.c_str());
}

void HostObject::setUserLanguage(const std::u16string& code)
{
    callSlot<void>(part(3), 1, code.c_str());
}

long HostObject::destroy()
{
    // The export is given a copy of the pointer, so what it writes back never reaches m_object.
    void* slot = m_object;
    const long answer = m_library->destroyObject(&slot);
    // Cleared whatever the export answers, so the object is never destroyed twice.
    m_object = nullptr;
    return answer;
}

// HostLibrary

HostLibrary::~HostLibrary()
{
    unload();
}

bool HostLibrary::load(const std::string& path)
{
    unload();
#if defined(_WIN32)
    // A library already loaded is unloaded first, so one HostLibrary holds at most one library.
    m_handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (!m_handle)
        m_error = "LoadLibrary failed for " + path + ": " + std::to_string(GetLastError());
#else
    // RTLD_NOW resolves every symbol at load time, so unresolved imports fail here; RTLD_LOCAL
    // keeps the library's symbols out of the global namespace.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_error = dlerror();
#endif
    // The address of GetClassNames is kept in m_code, or null when the library lacks that export.
    if (m_handle)
        m_code = symbol("GetClassNames");
    return m_handle != nullptr;
}

void HostLibrary::unload()
{
    if (!m_handle)
        return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(m_handle));
#else
    dlclose(m_handle);
#endif
    m_handle = nullptr;
}

void* HostLibrary::symbol(const char* name)
{
    if (!m_handle)
        return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(m_handle), name));
#else
    return dlsym(m_handle, name);
#endif
}

// The exports are plain C functions with undecorated names.
const char16_t* HostLibrary::classNamesPointer()
{
    typedef const char16_t* (*Fn)();
    Fn fn = reinterpret_cast<Fn>(symbol("GetClassNames"));
    return fn ? fn() : nullptr;
}

std::u16string HostLibrary::classNames()
{
    return zeroTerminated(classNamesPointer());
}

int HostLibrary::setPlatformCapabilities(int capabilities)
{
    typedef int (*Fn)(int);
    Fn fn = reinterpret_cast<Fn>(symbol("SetPlatformCapabilities"));
    // -1 is returned when the library lacks this export.
    return fn ? fn(capabilities) : -1;
}

// The platform's object, known to the host by name only: the exports' types are then the
// library's own, as a sanitizer that checks the type of each indirect call sees them.
struct IComponentBase;

long HostLibrary::getClassObject(const char16_t* name, void** out)
{
    typedef long (*Fn)(const char16_t*, IComponentBase**);
    Fn fn = reinterpret_cast<Fn>(symbol("GetClassObject"));
    return fn ? fn(name, reinterpret_cast<IComponentBase**>(out)) : -1;
}

long HostLibrary::destroyObject(void** in)
{
    typedef long (*Fn)(IComponentBase**);
    Fn fn = reinterpret_cast<Fn>(symbol("DestroyObject"));
    // -2 is returned when the export is missing, distinct from the -1 used by getClassObject.
    return fn ? fn(reinterpret_cast<IComponentBase**>(in)) : -2;
}

std::unique_ptr<HostObject> HostLibrary::createObject(const std::u16string& name, long* answer)
{
    void* object = nullptr;
    const long result = getClassObject(name.c_str(), &object);
    // The export's raw answer is reported even when no object results.
    if (answer)
        *answer = result;
    // The component answers 0 for a name it does not know, so 0 or a null object means nothing was
    // created.
    if (result == 0 || !object)
        return nullptr;
    // The object keeps a pointer to this library and destroys itself through it, so the library
    // must outlive every object it created.
    return std::unique_ptr<HostObject>(new HostObject(this, object));
}
