// Helpers of the reliability tests: a device opened on a data folder of its own, and what that
// folder holds, to show that a refused call leaves a device's files as they were.
#ifndef KASSIMO_DEVICEFOLDER_H
#define KASSIMO_DEVICEFOLDER_H

#include "KassimoDriver.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
// Before <linux/fs.h>: older C libraries' <sys/mount.h> cannot follow it, and test files that
// include both are compiled together.
#include <sys/mount.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace device_folder {

namespace fs = std::filesystem;

// A path below the temporary folder that no other test or thread uses.
inline fs::path fresh(const std::string& tag)
{
    static std::atomic<int> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return fs::temp_directory_path() /
           ("kassimo-" + tag + "-" + std::to_string(stamp) + "-" + std::to_string(serial++));
}

// Opens a device of the driver's object on the folder; the identifier, empty when it failed.
inline std::u16string open(KassimoDriver& driver, const fs::path& folder, int windowShowType = 0)
{
    driver.call(u"GetParameters", {HostValue::empty()});
    driver.setParameter(u"KKTFolder", HostValue::wstr(folder.u16string()));
    driver.setParameter(u"WindowShowType", HostValue::int32(windowShowType));
    return driver.open();
}

// Every file below the folder with its content.
inline std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[fs::relative(it->path(), folder).generic_string()] = content.str();
    }
    return files;
}

inline std::string utf8(const fs::path& path)
{
    return host::toUtf8(path.u16string());
}

// The value of a document's attribute, empty when it has none.
inline std::string attributeOf(const std::string& document, const std::string& name)
{
    std::smatch found;
    return std::regex_search(document, found, std::regex(" " + name + "=\"([^\"]*)\"")) ? found[1].str() : "";
}

// The keys and values of a "KKT.ini" as the device writes it; false when it is not one whole
// file of that form ("key=value " lines and an empty last line).
inline bool iniKeys(const std::string& ini, std::map<std::string, std::string>* keys)
{
    keys->clear();
    if (ini.size() < 2 || ini.compare(ini.size() - 2, 2, "\n\n") != 0)
        return false;
    size_t start = 0;
    for (size_t end = ini.find('\n'); end + 1 < ini.size(); start = end + 1, end = ini.find('\n', start)) {
        const std::string line = ini.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || line.back() != ' ')
            return false;
        (*keys)[line.substr(0, equals)] = line.substr(equals + 1, line.size() - equals - 2);
    }
    return true;
}

inline void remove(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

#ifndef _WIN32
// Moves the calling thread (and the processes it starts) into a mount namespace of its own, once,
// whose mounts reach no other process; so a test mounts file systems that nothing outside it
// sees. Empty, or why that cannot be had.
inline std::string privateMounts()
{
    static const std::string reason = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return "unshare of the mount namespace: " + std::string(std::strerror(errno));
        // Nothing mounted here reaches the mounts of other processes.
        if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
            return "private mounts: " + std::string(std::strerror(errno));
        return std::string();
    }();
    return reason;
}

// Sets or clears the immutable flag of a file or a folder; false (errno telling why) where the
// file system or the user may not.
inline bool setImmutable(const fs::path& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}
#endif

} // namespace device_folder

#endif // KASSIMO_DEVICEFOLDER_H
