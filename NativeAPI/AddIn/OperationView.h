#ifndef OPERATIONVIEW_H
#define OPERATIONVIEW_H

#include "KeyValue.h"
#include "PString.h"
#include "PVariant.h"

#include <cstddef>
#include <list>
#include <vector>

class OperationViewPrivate;

// The tape's way to the receipt window. The default one talks to the GUI
// thread (PGuiManager); another one may be installed to watch the commands.
class OperationViewGui
{
public:
    virtual ~OperationViewGui();
    virtual bool isRunning();
    virtual bool start();
    virtual int internalFrameId();
    virtual bool postCommand(unsigned command, int frameId, const PVariant& data);
};

// Receipt tape of one device: a fixed line width, a show policy and the lines
// of the document being printed, handed to the receipt window on show().
class OperationView
{
public:
    enum Alignment { AlignLeft = 1, AlignRight = 2, AlignCentre = 4 };

    typedef KeyValue<PString, PVariant> HeaderRecord;

    OperationView();
    virtual ~OperationView();

    OperationView(const OperationView&) = delete;
    OperationView& operator=(const OperationView&) = delete;

    bool isActive() const;

    void setLineLength(std::size_t width);
    std::size_t lineLength() const;
    void setShowTimeout(int timeout);
    int showTimeout() const;

    void addLine(const PString& text, int flags);
    OperationView& addCentredLine(const PString& text);
    void addSeparator(wchar_t ch);
    void addHeader(const PString& title, const HeaderRecord& record);

    void clear();
    void show();
    void hide();

    const std::list<PString>& lines() const;

    // Replaces the way to the receipt window for every tape; null restores the GUI thread.
    static void setGui(OperationViewGui* gui);

private:
    OperationViewPrivate* d;
};

PString padText(const PString& text, int width, int flags, wchar_t fill);
PString formatColumns(int width, wchar_t fill, const std::vector<PString>& columns);

#endif // OPERATIONVIEW_H
