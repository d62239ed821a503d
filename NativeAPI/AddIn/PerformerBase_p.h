#ifndef PERFORMERBASE_P_H
#define PERFORMERBASE_P_H

// Private data of PerformerBase, shared by the PerformerBase_<topic>.cpp files.
//
// Every operation keeps to one pattern:
//   dumpOperation(name, input);                 // where the operation takes an input text
//   if (!d->view.isActive()) return PError();   // the window is off: nothing to print
//   const PError result = performGuarded("Name", line, [&] {
//       d->view.clear(); /* addHeader, addLine, addSeparator */ d->view.show();
//       /* outputs */
//   });
//   setLastError(result);
//   return result;
// Texts come from deviceText() with the message identifier and both defaults.

#include "OperationView.h"
#include "PDebug.h"
#include "PerformerNames.h"
#include "PError.h"
#include "PProperty.h"
#include "PString.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string>

class PFileLock;

// Source module named in the errors of every device operation.
constexpr const char* performerSource = "NativeAPI/AddIn/PerformerBase";

class PerformerBasePrivate
{
public:
    PError lastError;
    PPropertyBag params;
    double receiptTotal = 0.0;
    int documentNumber = 0;
    int checksInShift = 0;
    int shiftNumber = 0;
    int shiftState = 1; // 1 closed, 2 open
    int kmSessionOpen = 0;
    int lineLength = 36;
    int showTimeout = -1; // -1 always shown, 0 window off
    OperationView view;
    PDebugSink logSink; // appends to "log.txt" of the data folder
    // The data folder, fixed when the device opens: later settings never move it.
    PString dataFolder;
    // The data folder in native form, made once when the device opens: each dump
    // file's path is this folder and a name of safe characters only.
    PString nativeFolder;
    // The UTF-8 text that a dump file's name follows: the native folder and its separator.
    std::string dumpPrefix;

    // Writes one message to the device log (nothing before the log is installed).
    void log(const std::string& text) const;
    // The failure of a data folder where the device's files cannot be kept (code 200), with the
    // system's reason when one is known (its error code; 0: none).
    PError unusableFolder(const char* function, int line, int systemError = 0) const;
    // Why a file of the folder that is there cannot be read now: the system's error code; 0 when
    // it can be, when it is no regular file, or where the system gives no code (Windows).
    int readFailure(const PString& path) const;
    // The lock under which "KKT.ini" is read, changed and written, shared with every device on the
    // folder, in this process and in others; held until the pointer goes. Throws the unusable
    // folder's failure when it cannot be had in time. Once it is had, the temporary files that
    // writers of "KKT.ini" ended midway left are removed. Where the folder's file system gives no
    // locks, the change goes on unlocked (and removes nothing: another writer may be midway), and
    // the log says so.
    std::unique_ptr<PFileLock> lockSettings(const char* function, int line) const;
};

// A card number for the log and the dumps: all but its last four characters starred
// (a number of four or fewer whole).
PString maskedCardNumber(const PString& number);

// A parameter's value as the device log shows it: card numbers masked, the card's
// hash and PAR starred whole.
PVariant loggedValue(const PString& key, const PVariant& value);

// The path made absolute and weakly canonical, in native form.
PString toNativePath(const PString& path);

// Runs an operation's body and turns whatever it throws into the operation's
// result: a PError as thrown, a standard exception or anything else as code 2
// with the operation's name and line.
template <typename Body>
PError performGuarded(const char* function, int line, Body&& body)
{
    try {
        body();
    } catch (const PError& error) {
        return error;
    } catch (const std::exception& e) {
        return PError(2, PString(e.what()), PString(performerSource), PString(function), line);
    } catch (...) {
        return PError(2, PString("Unexpected error"), PString(performerSource), PString(function), line);
    }
    return PError();
}

#endif // PERFORMERBASE_P_H
