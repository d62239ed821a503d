// Sets the process's locale for the length of a test, as a platform process may set its
// user's, and puts back the one before.
#ifndef KASSIMO_PROCESSLOCALE_H
#define KASSIMO_PROCESSLOCALE_H

#include <clocale>
#include <string>

class ProcessLocale
{
public:
    explicit ProcessLocale(const char* name)
    {
        const char* was = std::setlocale(LC_ALL, nullptr);
        m_previous = was ? was : "C";
        m_set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    // False when the machine lacks the locale (the process keeps the one it had).
    bool isSet() const { return m_set; }

    // A Russian locale, with a decimal comma, by this system's name for it.
    static const char* russian()
    {
#ifdef _WIN32
        return "Russian_Russia.1251";
#else
        return "ru_RU.UTF-8";
#endif
    }

private:
    std::string m_previous;
    bool m_set = false;
};

#endif // KASSIMO_PROCESSLOCALE_H
