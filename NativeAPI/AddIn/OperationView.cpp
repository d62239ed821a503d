/*
 * Builds the receipt tape's lines in memory and hands them to the receipt window as GUI commands.
 * The add methods pad each text to the tape width through padText and formatColumns, and do
 * nothing while the show timeout is 0. show() starts the GUI thread if needed and fetches a frame
 * id once. It then joins the lines and posts the timeout, the text and a show command. The gui
 * helpers send every call to the installed OperationViewGui if one is set, and straight to
 * PGuiManager otherwise.
 */
#include "OperationView.h"

#include "PGuiManager.h"
#include "PerformerNames.h"

#include <string>
#include <utility>

namespace {

// Shared by every tape; setGui replaces it for all of them at once.
OperationViewGui* installedGui = nullptr;

bool guiIsRunning()
{
    return installedGui ? installedGui->isRunning() : PGuiManager::isRunning();
}

bool guiStart()
{
    return installedGui ? installedGui->start() : PGuiManager::start();
}

int guiFrameId()
{
    return installedGui ? installedGui->internalFrameId() : PGuiManager::internalFrameId();
}

bool guiPost(unsigned command, int frameId, const PVariant& data = PVariant())
{
    return installedGui ? installedGui->postCommand(command, frameId, data)
                        : PGuiManager::postCommand(command, frameId, data);
}

// The record's value as text, trimmed, with the "&quot;" entity turned into '"'.
PString recordText(const OperationView::HeaderRecord& record, const char* key, bool unquote = false)
{
    PString text = record.value(PString(key), PVariant()).toString();
    text.trim();
    if (unquote)
        text.replace(PString("&quot;"), PString("\""));
    return text;
}

// The record's number zero-padded to a width. Worked on the digit text, so
// register and tax numbers longer than an int still print whole.
PString recordNumber(const OperationView::HeaderRecord& record, const char* key, std::size_t width)
{
    const std::string text = recordText(record, key).toStdString();
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::string digits;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        digits += text[pos++];
    // Only the leading run of digits counts, and later characters are ignored. Empty or all-zero
    // digits become "0" and lose their sign.
    const std::size_t nonZero = digits.find_first_not_of('0');
    digits = nonZero == std::string::npos ? std::string("0") : digits.substr(nonZero);
    if (digits == "0")
        negative = false;
    // A minus sign takes one column of the width. For example, "-0012" at width 13 gives digits
    // "12", room 12, and the result "-000000000012", which is 13 characters. Digits longer than
    // the room are never cut.
    const std::size_t room = negative ? (width > 0 ? width - 1 : 0) : width;
    if (digits.size() < room)
        digits.insert(0, room - digits.size(), '0');
    return PString(negative ? "-" + digits : digits);
}

} // namespace

OperationViewGui::~OperationViewGui() = default;

bool OperationViewGui::isRunning()
{
    return PGuiManager::isRunning();
}

bool OperationViewGui::start()
{
    return PGuiManager::start();
}

int OperationViewGui::internalFrameId()
{
    return PGuiManager::internalFrameId();
}

bool OperationViewGui::postCommand(unsigned command, int frameId, const PVariant& data)
{
    return PGuiManager::postCommand(command, frameId, data);
}

class OperationViewPrivate
{
public:
    // The default of 36 columns stays until setLineLength is called.
    std::size_t lineWidth = 36;
    int showTimeout = -1;
    std::list<PString> lines;
    // 0 means no frame id has been obtained yet; show() fetches it on first use.
    int frameId = 0;
};

OperationView::OperationView()
    : d(new OperationViewPrivate)
{
}

OperationView::~OperationView()
{
    // A destructor must not throw, so a failure to post the hide is swallowed.
    try {
        guiPost(PGuiManager::CommandHide, d->frameId);
    } catch (...) {
    }
    delete d;
}

void OperationView::setGui(OperationViewGui* gui)
{
    installedGui = gui;
}

bool OperationView::isActive() const
{
    // Only a timeout of 0 turns the tape off; -1 and positive timeouts both leave it active.
    return d->showTimeout != 0;
}

void OperationView::setLineLength(std::size_t width)
{
    d->lineWidth = width;
}

std::size_t OperationView::lineLength() const
{
    return d->lineWidth;
}

void OperationView::setShowTimeout(int timeout)
{
    d->showTimeout = timeout;
}

int OperationView::showTimeout() const
{
    return d->showTimeout;
}

const std::list<PString>& OperationView::lines() const
{
    return d->lines;
}

void OperationView::addLine(const PString& text, int flags)
{
    if (!isActive())
        return;
    const int width = static_cast<int>(d->lineWidth);
    // The first line added to an empty tape is preceded by a centred format line and a full-width
    // dash rule, so each clear() starts a new tape with them again.
    if (d->lines.empty()) {
        d->lines.push_back(padText(deviceText("SID_EXC_MESSAGE_FFD", "FFD 1.2", "ФФД 1.2"), width, AlignCentre, L' '));
        d->lines.push_back(PString(d->lineWidth, L'-'));
    }
    d->lines.push_back(padText(text, width, flags, L' '));
}

OperationView& OperationView::addCentredLine(const PString& text)
{
    addLine(text, AlignCentre);
    return *this;
}

void OperationView::addSeparator(wchar_t ch)
{
    if (!isActive())
        return;
    // The separator is exactly lineWidth long, so centring adds no padding.
    addLine(PString(d->lineWidth, ch), AlignCentre);
}

void OperationView::addHeader(const PString& title, const HeaderRecord& record)
{
    if (!isActive())
        return;
    const int width = static_cast<int>(d->lineWidth);
    // Read once because address and location are printed twice, at the top and again after the
    // cashier lines.
    const PString saleAddress = recordText(record, "SaleAddress", true);
    const PString saleLocation = recordText(record, "SaleLocation", true);

    addLine(recordText(record, "CompanyName", true), AlignCentre);
    addLine(saleAddress, AlignCentre);
    addLine(saleLocation, AlignCentre);
    // At width 36, "ИНН:" plus 13 digits is 17 characters and "РН ККТ:" plus 12 digits is 19. That
    // makes 36, so formatColumns joins them with no gap.
    addLine(formatColumns(width, L' ',
                          {PString("ИНН:") + recordNumber(record, "INN", 13),
                           PString("РН ККТ:") + recordNumber(record, "KKTNumber", 12)}),
            AlignLeft);
    addLine(formatColumns(width, L' ',
                          {deviceText("SID_EXC_MESSAGE_KKT", "KKT:", "ККТ:") + recordNumber(record, "KKTSerialNumber", 13),
                           deviceText("SID_EXC_MESSAGE_FN", "FN:", "ФН:") + recordNumber(record, "FNSerialNumber", 13)}),
            AlignLeft);
    addLine(title, AlignCentre);
    addLine(deviceText("SID_EXC_MESSAGE_CASHIER", "CASHIER:", "КАССИР: ") + recordText(record, "CashierName"), AlignLeft);
    addLine(deviceText("SID_EXC_MESSAGE", "CASHIER INN", "КАССИР ИНН: ") + recordNumber(record, "CashierINN", 13), AlignLeft);
    addLine(saleAddress, AlignCentre);
    addLine(saleLocation, AlignCentre);
    addLine(PString(d->lineWidth, L'-'), AlignCentre);
}

void OperationView::clear()
{
    d->lines.clear();
    // Posted even when the tape is inactive or has no frame id yet.
    guiPost(PGuiManager::CommandClear, d->frameId);
}

void OperationView::show()
{
    if (!isActive())
        return;
    // If the GUI still is not running after a start attempt, show() returns without posting
    // anything.
    if (!guiIsRunning()) {
        guiStart();
        if (!guiIsRunning())
            return;
    }
    if (d->frameId == 0) {
        d->frameId = guiFrameId();
        if (d->frameId == 0)
            return;
    }
    PString text;
    const PString newline("\n");
    // Every line, the last included, ends in "\n".
    for (const PString& line : d->lines) {
        text += line;
        text += newline;
    }
    // The timeout goes before the show because the frame arms its hide timer from the timeout it
    // holds when it handles the show.
    guiPost(PGuiManager::CommandShowTimeout, d->frameId, PVariant(d->showTimeout));
    // The frame reads the text back as a text: no round trip through the wide form.
    guiPost(PGuiManager::CommandText, d->frameId, PVariant(text));
    guiPost(PGuiManager::CommandShow, d->frameId);
}

void OperationView::hide()
{
    guiPost(PGuiManager::CommandHide, d->frameId);
}

namespace {

// Appends count fill characters; a fill outside the basic plane goes through the wide
// conversion, as one text would.
void appendFill(std::u16string& units, std::size_t count, wchar_t fill)
{
    const unsigned long code = static_cast<unsigned long>(fill);
    // A basic-plane code point outside the surrogate range is appended directly as one unit.
    // Surrogate values and wider codes go through PString's conversion.
    if (code < 0xD800 || (code > 0xDFFF && code <= 0xFFFF))
        units.append(count, static_cast<char16_t>(code));
    else
        units += PString(count, fill).toStdU16String();
}

} // namespace

PString padText(const PString& text, int width, int flags, wchar_t fill)
{
    // A width of 0 or less makes the limit 0, so the result is empty.
    const std::size_t limit = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t size = text.size();
    // Text that is too long is cut to the width and is never aligned.
    if (size >= limit)
        return size == limit ? text : text.substr(0, limit);
    const std::size_t missing = limit - size;
    const bool left = (flags & OperationView::AlignLeft) != 0;
    // Left wins over right, and right wins over centre.
    const bool right = !left && (flags & OperationView::AlignRight) != 0;
    const bool centre = !left && !right && (flags & OperationView::AlignCentre) != 0;
    // With no alignment flag the text comes back unpadded.
    if (!left && !right && !centre)
        return text;
    // One block for the whole line.
    std::u16string line;
    line.reserve(limit);
    if (right || centre)
        appendFill(line, right ? missing : missing / 2, fill);
    for (std::size_t i = 0; i < size; ++i)
        line.push_back(text[i]);
    if (left || centre)
        appendFill(line, left ? missing : missing / 2, fill);
    return PString(std::move(line));
}

PString formatColumns(int width, wchar_t fill, const std::vector<PString>& columns)
{
    const std::size_t limit = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::size_t total = 0;
    for (const PString& column : columns)
        total += column.size();

    PString line;
    // Columns that fill or overflow the width are joined with no gaps and cut to the width.
    if (total >= limit) {
        for (const PString& column : columns)
            line += column;
        return line.substr(0, limit);
    }
    // A single column, or none, is padded on the right with spaces rather than fill.
    if (columns.size() <= 1) {
        if (!columns.empty())
            line = columns.front();
        return line + PString(limit - total, L' ');
    }
    // The gap uses integer division and the remainder is dropped. For example, columns of 3, 4 and
    // 4 at width 20 leave 9 spare, giving gaps of 4 and a line of 19 characters.
    const std::size_t gap = (limit - total) / (columns.size() - 1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        line += columns[i];
        if (i + 1 < columns.size())
            line += PString(gap, fill);
    }
    return line.substr(0, limit);
}
