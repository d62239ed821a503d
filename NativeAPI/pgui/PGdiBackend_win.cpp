/*
 * Draws the toolkit's command list with GDI into a memory bitmap, copies that bitmap to the
 * window, and turns window messages into toolkit input. init makes the bitmap and a memory device
 * context compatible with the frame's window DC, and hooks up the clipboard callbacks. render
 * clears the bitmap, replays each command, blits the result to the window and empties the command
 * buffer for the next pass. handleEvent resizes the bitmap on WM_SIZE, repaints from it on
 * WM_PAINT and feeds keys, characters, buttons, wheel and motion to the toolkit. Text crosses
 * between the toolkit's UTF-8 and GDI's UTF-16 through pgdiWide and pgdiUtf8.
 */
#include "PGdiBackend.h"

#include <cstdlib>
#include <cwchar>

namespace {

COLORREF toColorRef(struct nk_color c)
{
    // Alpha is dropped because RGB takes only three channels, so translucent toolkit colours draw
    // opaque everywhere except in gradients.
    return RGB(c.r, c.g, c.b);
}

// Thickness 1 recolours the stock pen; any other thickness gets a pen of its own,
// released by the destructor after the command.
class CommandPen
{
public:
    CommandPen(HDC dc, unsigned short thickness, struct nk_color color) : m_dc(dc)
    {
        // No new object is needed here because render selects the stock DC pen before any command
        // runs, and SetDCPenColor only takes effect while that stock pen is selected.
        if (thickness == 1) {
            SetDCPenColor(dc, toColorRef(color));
        } else {
            // A failed CreatePen leaves m_pen null, so the command draws with whatever pen is
            // selected and the destructor does nothing.
            m_pen = CreatePen(PS_SOLID, thickness, toColorRef(color));
            if (m_pen)
                SelectObject(dc, m_pen);
        }
    }
    ~CommandPen()
    {
        if (m_pen) {
            // The stock DC pen goes back in before the delete, since a pen still selected into a
            // DC must not be deleted. This also keeps DC_PEN selected for later thickness-1
            // commands.
            SelectObject(m_dc, GetStockObject(DC_PEN));
            DeleteObject(m_pen);
        }
    }
    CommandPen(const CommandPen&) = delete;
    CommandPen& operator=(const CommandPen&) = delete;

private:
    HDC m_dc;
    HPEN m_pen = nullptr;
};

// Uses the stock null brush for the duration of an outline command.
class HollowBrush
{
public:
    // Outline shapes fill their inside with the selected brush. The null brush leaves the inside
    // untouched, and the destructor restores the previous brush, which is DC_BRUSH inside render.
    explicit HollowBrush(HDC dc) : m_dc(dc), m_old(SelectObject(dc, GetStockObject(NULL_BRUSH))) {}
    ~HollowBrush() { SelectObject(m_dc, m_old); }
    HollowBrush(const HollowBrush&) = delete;
    HollowBrush& operator=(const HollowBrush&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// Filled shapes: outline and inside in one colour.
void fillColor(HDC dc, struct nk_color color)
{
    // render has selected the stock DC pen and brush, so their colours alone decide how RoundRect,
    // Ellipse and Polygon draw their edge and inside.
    SetDCPenColor(dc, toColorRef(color));
    SetDCBrushColor(dc, toColorRef(color));
}

// Lines through the points, back to the first when closed.
void strokePath(HDC dc, const struct nk_vec2i* points, unsigned short count, bool closed,
                unsigned short thickness, struct nk_color color)
{
    // With no points there is nothing to draw, and points[0] must not be read.
    if (count == 0)
        return;
    CommandPen pen(dc, thickness, color);
    MoveToEx(dc, points[0].x, points[0].y, nullptr);
    for (unsigned short i = 1; i < count; ++i)
        LineTo(dc, points[i].x, points[i].y);
    // For a closed path of three points A, B, C the lines run A-B, B-C and then back to A.
    if (closed)
        LineTo(dc, points[0].x, points[0].y);
}

void fillRect(HDC dc, int x, int y, int w, int h, COLORREF color)
{
    // ExtTextOutW with ETO_OPAQUE and no text fills the rectangle with the background colour. For
    // example, x 10, y 20, w 30, h 5 paints from (10,20) up to but not including (40,25). This
    // changes the DC's background colour, and drawText sets it again for its own text.
    RECT rect = {x, y, x + w, y + h};
    SetBkColor(dc, color);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void gradientRect(HDC dc, const struct nk_command_rect_multi_color* r)
{
    auto vertex = [](int x, int y, struct nk_color c) {
        TRIVERTEX v;
        v.x = x;
        v.y = y;
        // TRIVERTEX channels are 16-bit, so the 8-bit value is moved into the high byte. For
        // example, 200 becomes 51200.
        v.Red = static_cast<COLOR16>(c.r << 8);
        v.Green = static_cast<COLOR16>(c.g << 8);
        v.Blue = static_cast<COLOR16>(c.b << 8);
        v.Alpha = static_cast<COLOR16>(c.a << 8);
        return v;
    };
    // The corners go clockwise from top-left, each with its own colour: left at top-left, top at
    // top-right, right at bottom-right and bottom at bottom-left.
    TRIVERTEX vertices[4] = {
        vertex(r->x, r->y, r->left),
        vertex(r->x + r->w, r->y, r->top),
        vertex(r->x + r->w, r->y + r->h, r->right),
        vertex(r->x, r->y + r->h, r->bottom),
    };
    // Two triangles share the diagonal from vertex 0 to vertex 2 and together cover the rectangle.
    // GDI blends the corner colours across each triangle.
    GRADIENT_TRIANGLE triangles[2] = {{0, 1, 2}, {2, 3, 0}};
    GdiGradientFill(dc, vertices, 4, triangles, 2, GRADIENT_FILL_TRIANGLE);
}

void drawText(HDC dc, const struct nk_command_text* t)
{
    // Empty text, or a command without a toolkit font, draws nothing.
    if (t->length <= 0 || !t->font)
        return;
    const std::wstring wide = pgdiWide(t->string, t->length);
    const PGdiFont* font = static_cast<const PGdiFont*>(t->font->userdata.ptr);
    SetBkColor(dc, toColorRef(t->background));
    SetTextColor(dc, toColorRef(t->foreground));
    // A null font record leaves the DC's current font in place. Otherwise the previous font is
    // selected back afterwards, so the memory DC holds no reference to a font that may later be
    // deleted.
    HGDIOBJ old = font ? SelectObject(dc, font->handle) : nullptr;
    // With ETO_OPAQUE and no rectangle, the background colour fills the glyph cells, so the text
    // covers whatever lay under it.
    ExtTextOutW(dc, t->x, t->y, ETO_OPAQUE, nullptr, wide.c_str(), static_cast<UINT>(wide.size()),
                nullptr);
    if (old)
        SelectObject(dc, old);
}

void drawImage(HDC dc, const struct nk_command_image* i)
{
    // The image handle is used as an HBITMAP. A null handle, or one GetObjectW cannot describe,
    // draws nothing.
    HBITMAP bitmap = static_cast<HBITMAP>(i->img.handle.ptr);
    if (!bitmap)
        return;
    BITMAP info;
    if (!GetObjectW(bitmap, sizeof(info), &info))
        return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    // The whole bitmap is stretched into the command's rectangle. For example, a 16x16 bitmap
    // drawn into a 32x32 rectangle is doubled in size.
    StretchBlt(dc, i->x, i->y, i->w, i->h, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The bitmap is deselected before the temporary DC is deleted, so the DC does not go away with
    // the caller's bitmap still selected.
    SelectObject(source, old);
    DeleteDC(source);
}

// Virtual key to toolkit keys: without Ctrl, with Ctrl, and a second key sent
// with either. NK_KEY_NONE: not handled in that state.
struct KeyMapping
{
    WPARAM vk;
    enum nk_keys plain;
    enum nk_keys withCtrl;
    // This second key gets the same down state as the main key. Home and End use it to scroll as
    // well as move the text cursor.
    enum nk_keys also;
};

// handleKey searches this table linearly, and the first entry with the virtual key wins. The
// letter keys map only with Ctrl, so plain letters reach the toolkit through WM_CHAR instead.
const KeyMapping kKeys[] = {
    {VK_SHIFT, NK_KEY_SHIFT, NK_KEY_SHIFT, NK_KEY_NONE},
    {VK_LSHIFT, NK_KEY_SHIFT, NK_KEY_SHIFT, NK_KEY_NONE},
    {VK_RSHIFT, NK_KEY_SHIFT, NK_KEY_SHIFT, NK_KEY_NONE},
    {VK_DELETE, NK_KEY_DEL, NK_KEY_DEL, NK_KEY_NONE},
    {VK_RETURN, NK_KEY_ENTER, NK_KEY_ENTER, NK_KEY_NONE},
    {VK_TAB, NK_KEY_TAB, NK_KEY_TAB, NK_KEY_NONE},
    {VK_BACK, NK_KEY_BACKSPACE, NK_KEY_BACKSPACE, NK_KEY_NONE},
    {VK_LEFT, NK_KEY_LEFT, NK_KEY_TEXT_WORD_LEFT, NK_KEY_NONE},
    {VK_RIGHT, NK_KEY_RIGHT, NK_KEY_TEXT_WORD_RIGHT, NK_KEY_NONE},
    {VK_HOME, NK_KEY_TEXT_START, NK_KEY_TEXT_START, NK_KEY_SCROLL_START},
    {VK_END, NK_KEY_TEXT_END, NK_KEY_TEXT_END, NK_KEY_SCROLL_END},
    {VK_NEXT, NK_KEY_SCROLL_DOWN, NK_KEY_SCROLL_DOWN, NK_KEY_NONE},
    {VK_PRIOR, NK_KEY_SCROLL_UP, NK_KEY_SCROLL_UP, NK_KEY_NONE},
    {'C', NK_KEY_NONE, NK_KEY_COPY, NK_KEY_NONE},
    {'V', NK_KEY_NONE, NK_KEY_PASTE, NK_KEY_NONE},
    {'X', NK_KEY_NONE, NK_KEY_CUT, NK_KEY_NONE},
    {'Z', NK_KEY_NONE, NK_KEY_TEXT_UNDO, NK_KEY_NONE},
    {'R', NK_KEY_NONE, NK_KEY_TEXT_REDO, NK_KEY_NONE},
};

int handleKey(struct nk_context* ctx, WPARAM vk, LPARAM lParam)
{
    // Bit 31 of lParam is the transition state and is set for key-up messages. So down is 1 for
    // WM_KEYDOWN and WM_SYSKEYDOWN, and 0 for the up messages.
    const int down = ((lParam >> 31) & 1) ? 0 : 1;
    // The high bit of GetKeyState is set while either Ctrl key is held.
    const bool ctrl = (GetKeyState(VK_CONTROL) & (1 << 15)) != 0;
    for (const KeyMapping& mapping : kKeys) {
        if (mapping.vk != vk)
            continue;
        const enum nk_keys key = ctrl ? mapping.withCtrl : mapping.plain;
        // A mapped key with nothing for the current Ctrl state is reported unhandled. For example,
        // C pressed without Ctrl returns 0.
        if (key == NK_KEY_NONE)
            return 0;
        nk_input_key(ctx, key, down);
        if (mapping.also != NK_KEY_NONE)
            nk_input_key(ctx, mapping.also, down);
        return 1;
    }
    return 0;
}

} // namespace

std::wstring pgdiWide(const char* utf8, int length)
{
    // Null text or length 0 gives an empty string without calling the converter.
    if (!utf8 || length == 0)
        return std::wstring();
    // With a null output buffer, this first call only measures: it returns the UTF-16 units
    // needed, or 0 on invalid input.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, length, &wide[0], units);
    // With length -1 the count includes the terminating 0. For example, "ab" measures 3 units and
    // the result keeps 2.
    if (length < 0 && !wide.empty())
        wide.pop_back(); // the terminating 0 was converted too
    return wide;
}

std::string pgdiUtf8(const wchar_t* wide, int length)
{
    // Null input or length 0 gives an empty string, the same as in pgdiWide.
    if (!wide || length == 0)
        return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, &utf8[0], bytes, nullptr, nullptr);
    // Here too, length -1 counts the terminating 0 byte, which is dropped from the result.
    if (length < 0 && !utf8.empty())
        utf8.pop_back();
    return utf8;
}

PGdiFont* PGdiBackend::createFont(const char* face, int height)
{
    // calloc zeroes the record, so a failure below leaves null handle or dc fields that deleteFont
    // skips. The record is released with free inside deleteFont, so it must never go through
    // delete.
    PGdiFont* font = static_cast<PGdiFont*>(calloc(1, sizeof(PGdiFont)));
    if (!font)
        return nullptr;
    // A screen-compatible memory DC is kept for the font's whole life, so textWidth can measure
    // text without any window.
    font->dc = CreateCompatibleDC(nullptr);
    font->handle = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, face);
    if (!font->dc || !font->handle) {
        deleteFont(font);
        return nullptr;
    }
    // The font stays selected in its own DC, which is where textWidth measures.
    SelectObject(font->dc, font->handle);
    TEXTMETRICW metric;
    GetTextMetricsW(font->dc, &metric);
    // The toolkit's line height comes from the metrics GDI actually chose, which can differ from
    // the requested height.
    font->height = metric.tmHeight;
    setUserFont(font);
    return font;
}

void PGdiBackend::deleteFont(PGdiFont* font)
{
    if (!font)
        return;
    if (font->handle)
        DeleteObject(font->handle);
    if (font->dc)
        DeleteDC(font->dc);
    free(font);
}

void PGdiBackend::setUserFont(PGdiFont* font)
{
    // The record points at itself, so drawText and textWidth can get from the toolkit's user font
    // back to the GDI handle and DC.
    font->nk.userdata = nk_handle_ptr(font);
    font->nk.height = static_cast<float>(font->height);
    font->nk.width = &PGdiBackend::textWidth;
}

nk_context* PGdiBackend::init(PGdiBackend* b, PGdiFont* font, HDC windowDC, unsigned int width,
                              unsigned int height)
{
    // This runs again so the user font is filled in before the toolkit takes its address in
    // nk_init_default.
    if (font)
        setUserFont(font);
    b->windowDC = windowDC;
    b->width = width;
    b->height = height;
    b->bitmap = CreateCompatibleBitmap(windowDC, static_cast<int>(width), static_cast<int>(height));
    b->memoryDC = CreateCompatibleDC(windowDC);
    // On any failure, what was made is released and both fields are nulled, so they never hold
    // released handles.
    if (!b->bitmap || !b->memoryDC || !nk_init_default(&b->ctx, font ? &font->nk : nullptr)) {
        if (b->memoryDC)
            DeleteDC(b->memoryDC);
        if (b->bitmap)
            DeleteObject(b->bitmap);
        b->memoryDC = nullptr;
        b->bitmap = nullptr;
        return nullptr;
    }
    // The bitmap stays selected in the memory DC from here until shutdown, and every draw command
    // lands in it.
    SelectObject(b->memoryDC, b->bitmap);
    // The toolkit calls these for its copy and paste keys. Both ignore the user handle.
    b->ctx.clip.copy = &PGdiBackend::clipboardCopy;
    b->ctx.clip.paste = &PGdiBackend::clipboardPaste;
    return &b->ctx;
}

void PGdiBackend::shutdown(PGdiBackend* b)
{
    if (b->memoryDC)
        DeleteDC(b->memoryDC); // the bitmap is no longer selected anywhere after this
    if (b->bitmap)
        DeleteObject(b->bitmap);
    b->memoryDC = nullptr;
    b->bitmap = nullptr;
    nk_free(&b->ctx);
}

void PGdiBackend::blit(PGdiBackend* b, HDC target)
{
    // Copies the memory bitmap at its full stored size to the top-left of the target; anything
    // beyond the target's area is clipped by GDI.
    BitBlt(target, 0, 0, static_cast<int>(b->width), static_cast<int>(b->height), b->memoryDC, 0, 0,
           SRCCOPY);
}

void PGdiBackend::render(PGdiBackend* b, struct nk_color clear)
{
    HDC dc = b->memoryDC;
    // The stock DC pen and brush are selected first, so that CommandPen and fillColor can recolour
    // them per command.
    SelectObject(dc, GetStockObject(DC_PEN));
    SelectObject(dc, GetStockObject(DC_BRUSH));
    // The whole bitmap is cleared to the given colour before any command draws.
    fillRect(dc, 0, 0, static_cast<int>(b->width), static_cast<int>(b->height), toColorRef(clear));

    const struct nk_command* cmd;
    nk_foreach(cmd, &b->ctx)
    {
        switch (cmd->type) {
        case NK_COMMAND_SCISSOR: {
            auto s = reinterpret_cast<const struct nk_command_scissor*>(cmd);
            // Each scissor replaces the previous clip, because the region is reset before
            // intersecting. The extra 1 takes in the right and bottom edges, which GDI leaves out;
            // for example, x 0, w 100 keeps columns 0 through 100.
            SelectClipRgn(dc, nullptr);
            IntersectClipRect(dc, s->x, s->y, s->x + s->w + 1, s->y + s->h + 1);
            break;
        }
        case NK_COMMAND_LINE: {
            auto l = reinterpret_cast<const struct nk_command_line*>(cmd);
            CommandPen pen(dc, l->line_thickness, l->color);
            MoveToEx(dc, l->begin.x, l->begin.y, nullptr);
            LineTo(dc, l->end.x, l->end.y);
            break;
        }
        case NK_COMMAND_CURVE: {
            auto q = reinterpret_cast<const struct nk_command_curve*>(cmd);
            CommandPen pen(dc, q->line_thickness, q->color);
            POINT p[4] = {{q->begin.x, q->begin.y},
                          {q->ctrl[0].x, q->ctrl[0].y},
                          {q->ctrl[1].x, q->ctrl[1].y},
                          {q->end.x, q->end.y}};
            PolyBezier(dc, p, 4);
            break;
        }
        case NK_COMMAND_RECT: {
            auto r = reinterpret_cast<const struct nk_command_rect*>(cmd);
            CommandPen pen(dc, r->line_thickness, r->color);
            HollowBrush hollow(dc);
            // A rounding of 0 draws square corners. Otherwise the rounding value is used as both
            // the width and the height of the corner ellipse.
            if (r->rounding == 0)
                Rectangle(dc, r->x, r->y, r->x + r->w, r->y + r->h);
            else
                RoundRect(dc, r->x, r->y, r->x + r->w, r->y + r->h, r->rounding, r->rounding);
            break;
        }
        case NK_COMMAND_RECT_FILLED: {
            auto r = reinterpret_cast<const struct nk_command_rect_filled*>(cmd);
            if (r->rounding == 0) {
                // Square filled rectangles go through fillRect, which paints without the pen
                // outline that Rectangle would add.
                fillRect(dc, r->x, r->y, r->w, r->h, toColorRef(r->color));
            } else {
                fillColor(dc, r->color);
                RoundRect(dc, r->x, r->y, r->x + r->w, r->y + r->h, r->rounding, r->rounding);
            }
            break;
        }
        case NK_COMMAND_RECT_MULTI_COLOR:
            gradientRect(dc, reinterpret_cast<const struct nk_command_rect_multi_color*>(cmd));
            break;
        case NK_COMMAND_CIRCLE: {
            auto c = reinterpret_cast<const struct nk_command_circle*>(cmd);
            CommandPen pen(dc, c->line_thickness, c->color);
            HollowBrush hollow(dc);
            Ellipse(dc, c->x, c->y, c->x + c->w, c->y + c->h);
            break;
        }
        case NK_COMMAND_CIRCLE_FILLED: {
            auto c = reinterpret_cast<const struct nk_command_circle_filled*>(cmd);
            fillColor(dc, c->color);
            Ellipse(dc, c->x, c->y, c->x + c->w, c->y + c->h);
            break;
        }
        case NK_COMMAND_TRIANGLE: {
            auto t = reinterpret_cast<const struct nk_command_triangle*>(cmd);
            CommandPen pen(dc, t->line_thickness, t->color);
            // The first point is repeated at the end because Polyline does not close the shape on
            // its own.
            POINT p[4] = {{t->a.x, t->a.y}, {t->b.x, t->b.y}, {t->c.x, t->c.y}, {t->a.x, t->a.y}};
            Polyline(dc, p, 4);
            break;
        }
        case NK_COMMAND_TRIANGLE_FILLED: {
            auto t = reinterpret_cast<const struct nk_command_triangle_filled*>(cmd);
            fillColor(dc, t->color);
            POINT p[3] = {{t->a.x, t->a.y}, {t->b.x, t->b.y}, {t->c.x, t->c.y}};
            Polygon(dc, p, 3);
            break;
        }
        case NK_COMMAND_POLYGON: {
            auto p = reinterpret_cast<const struct nk_command_polygon*>(cmd);
            strokePath(dc, p->points, p->point_count, true, p->line_thickness, p->color);
            break;
        }
        case NK_COMMAND_POLYGON_FILLED: {
            auto p = reinterpret_cast<const struct nk_command_polygon_filled*>(cmd);
            // At most 64 points go to Polygon, the size of the stack array. A polygon with more
            // points is drawn from its first 64 only.
            const int count = p->point_count < 64 ? p->point_count : 64;
            POINT points[64];
            for (int i = 0; i < count; ++i)
                points[i] = {p->points[i].x, p->points[i].y};
            fillColor(dc, p->color);
            if (count > 0)
                Polygon(dc, points, count);
            break;
        }
        case NK_COMMAND_POLYLINE: {
            auto p = reinterpret_cast<const struct nk_command_polyline*>(cmd);
            strokePath(dc, p->points, p->point_count, false, p->line_thickness, p->color);
            break;
        }
        case NK_COMMAND_TEXT:
            drawText(dc, reinterpret_cast<const struct nk_command_text*>(cmd));
            break;
        case NK_COMMAND_IMAGE:
            drawImage(dc, reinterpret_cast<const struct nk_command_image*>(cmd));
            break;
        default: // arcs, custom commands and no-ops draw nothing
            break;
        }
    }
    // The finished bitmap is copied straight to the window DC. nk_clear then empties the command
    // buffer so the next pass starts with no commands.
    blit(b, b->windowDC);
    nk_clear(&b->ctx);
}

int PGdiBackend::handleEvent(PGdiBackend* b, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    struct nk_context* ctx = &b->ctx;
    // Mouse coordinates are signed 16-bit values. The short cast keeps negative positions while
    // the mouse is captured outside the client area; for example, a low word of 65526 gives -10.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    switch (message) {
    case WM_SIZE: {
        const unsigned int width = LOWORD(lParam);
        const unsigned int height = HIWORD(lParam);
        // A new bitmap is made only when the size changes. If it cannot be made, the old bitmap
        // and size stay in place.
        if (width != b->width || height != b->height) {
            HBITMAP bitmap =
                CreateCompatibleBitmap(b->windowDC, static_cast<int>(width), static_cast<int>(height));
            if (bitmap) {
                // Select the new bitmap first: a selected bitmap cannot be deleted.
                SelectObject(b->memoryDC, bitmap);
                DeleteObject(b->bitmap);
                b->bitmap = bitmap;
                b->width = width;
                b->height = height;
            }
        }
        // The toolkit's first window, if there is one, is stretched over the whole client area
        // using the size actually kept.
        if (ctx->begin)
            ctx->begin->bounds = nk_rect(0, 0, static_cast<float>(b->width), static_cast<float>(b->height));
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Painting only copies the last rendered bitmap; no toolkit commands run here.
        HDC dc = BeginPaint(window, &paint);
        blit(b, dc);
        EndPaint(window, &paint);
        return 1;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return handleKey(ctx, wParam, lParam);
    case WM_CHAR:
        // Characters below 32, such as backspace 8, tab 9 and return 13, are left to the key
        // messages.
        if (wParam >= 32) {
            nk_input_unicode(ctx, static_cast<nk_rune>(wParam));
            return 1;
        }
        return 0;
    case WM_LBUTTONDOWN:
        nk_input_button(ctx, NK_BUTTON_LEFT, x, y, 1);
        // Capture keeps mouse messages coming while the button is held outside the window, until
        // the matching button-up message.
        SetCapture(window);
        return 1;
    case WM_RBUTTONDOWN:
        nk_input_button(ctx, NK_BUTTON_RIGHT, x, y, 1);
        SetCapture(window);
        return 1;
    case WM_MBUTTONDOWN:
        nk_input_button(ctx, NK_BUTTON_MIDDLE, x, y, 1);
        SetCapture(window);
        return 1;
    case WM_LBUTTONUP:
        // A left release also releases the double-click button that WM_LBUTTONDBLCLK pressed.
        nk_input_button(ctx, NK_BUTTON_DOUBLE, x, y, 0);
        nk_input_button(ctx, NK_BUTTON_LEFT, x, y, 0);
        ReleaseCapture();
        return 1;
    case WM_RBUTTONUP:
        nk_input_button(ctx, NK_BUTTON_RIGHT, x, y, 0);
        ReleaseCapture();
        return 1;
    case WM_MBUTTONUP:
        nk_input_button(ctx, NK_BUTTON_MIDDLE, x, y, 0);
        ReleaseCapture();
        return 1;
    case WM_LBUTTONDBLCLK:
        nk_input_button(ctx, NK_BUTTON_DOUBLE, x, y, 1);
        return 1;
    case WM_MOUSEWHEEL:
        // The high word of wParam is the signed wheel distance, and dividing by WHEEL_DELTA gives
        // notches. For example, -240 scrolls by -2.
        nk_input_scroll(ctx, nk_vec2(0, static_cast<float>(static_cast<short>(HIWORD(wParam))) / WHEEL_DELTA));
        return 1;
    case WM_MOUSEMOVE:
        nk_input_motion(ctx, x, y);
        return 1;
    }
    return 0;
}

// The height argument is unused, since the font's own DC does the measuring. Returns 0 when there
// is no font or text, and -1 when GDI fails.
float PGdiBackend::textWidth(nk_handle handle, float, const char* text, int length)
{
    const PGdiFont* font = static_cast<const PGdiFont*>(handle.ptr);
    if (!font || !text)
        return 0;
    const std::wstring wide = pgdiWide(text, length);
    SIZE extent;
    if (GetTextExtentPoint32W(font->dc, wide.c_str(), static_cast<int>(wide.size()), &extent))
        return static_cast<float>(extent.cx);
    return -1.0f;
}

void PGdiBackend::clipboardCopy(nk_handle, const char* text, int length)
{
    if (!OpenClipboard(nullptr))
        return;
    // Once SetClipboardData succeeds, the system owns the memory. On any failure the memory is
    // freed here instead.
    EmptyClipboard();
    const std::wstring wide = pgdiWide(text, length);
    // The size includes the terminating 0. For example, 3 UTF-16 units need 8 bytes.
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory) {
        if (void* p = GlobalLock(memory)) {
            memcpy(p, wide.c_str(), bytes); // with the terminating 0
            GlobalUnlock(memory);
            if (!SetClipboardData(CF_UNICODETEXT, memory))
                GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void PGdiBackend::clipboardPaste(nk_handle, struct nk_text_edit* edit)
{
    // Nothing happens when no Unicode text is on the clipboard or the clipboard cannot be opened.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr))
        return;
    if (HGLOBAL memory = GetClipboardData(CF_UNICODETEXT)) {
        const SIZE_T size = GlobalSize(memory);
        // A block of 1 byte or less cannot hold even one UTF-16 unit.
        if (size > 1) {
            if (const wchar_t* wide = static_cast<const wchar_t*>(GlobalLock(memory))) {
                // The length is bounded by the block size in case the data has no terminating 0.
                const size_t units = wcsnlen(wide, size / sizeof(wchar_t));
                const std::string utf8 = pgdiUtf8(wide, static_cast<int>(units));
                // The toolkit's paste counts its length in characters, not bytes.
                const int glyphs = nk_utf_len(utf8.c_str(), static_cast<int>(utf8.size()));
                if (glyphs > 0)
                    nk_textedit_paste(edit, utf8.c_str(), glyphs);
                GlobalUnlock(memory);
            }
        }
    }
    CloseClipboard();
}
