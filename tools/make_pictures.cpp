// Draws every bitmap Wexa ships and writes it to disk.
//
//   make_pictures <pictures_dir> <packaging_icons_dir>
//
// Each picture comes at two sizes, name.png and name@2x.png with twice the
// pixels each way, so that it stays sharp on screens scaled to 200 %.
//
// Every picture is built from QPainter shapes and a few glyphs, so it can be
// regenerated (and tweaked) without an image editor. The two plaques and the
// portrait are written as JPEG through libjpeg directly, the rest as PNG.
//
// Menu pictures and the two dialog buttons are opaque on purpose: the game
// treats the colour of their bottom-left pixel as transparent, so every one of
// them keeps its background colour in that corner.

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include <jpeglib.h>

namespace {

// ---------------------------------------------------------------------------
// Colours

// Those of the sixteen classic VGA colours that the pictures with the old
// 16-colour look need.
namespace vga {
const QColor black(0x00, 0x00, 0x00);
const QColor maroon(0x80, 0x00, 0x00);
const QColor green(0x00, 0x80, 0x00);
const QColor teal(0x00, 0x80, 0x80);
const QColor grey(0x80, 0x80, 0x80);
const QColor red(0xFF, 0x00, 0x00);
const QColor lime(0x00, 0xFF, 0x00);
const QColor yellow(0xFF, 0xFF, 0x00);
const QColor blue(0x00, 0x00, 0xFF);
const QColor cyan(0x00, 0xFF, 0xFF);
const QColor white(0xFF, 0xFF, 0xFF);
}  // namespace vga

// Window background of the dialogs the plaques sit on; it fills the corners
// outside their rounded outline so the JPEGs blend in.
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

// ---------------------------------------------------------------------------
// Canvases and writers

// Pictures are drawn once per scale: at 1 for ordinary screens and at 2
// for screens of twice the density, where they are loaded as name@2x. The
// canvas carries the scale, so every drawing keeps its coordinates of the
// 1x picture and comes out with twice the pixels.
int g_scale = 1;

QImage opaqueCanvas(int width, int height, const QColor& background) {
    QImage image(width * g_scale, height * g_scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(g_scale);
    image.fill(background);
    return image;
}

QImage transparentCanvas(int width, int height) {
    QImage image(width * g_scale, height * g_scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(g_scale);
    image.fill(Qt::transparent);
    return image;
}

// One pixel of the 1x picture, as large as the scale makes it.
void setDot(QImage& image, int x, int y, const QColor& colour) {
    for (int dy = 0; dy < g_scale; ++dy)
        for (int dx = 0; dx < g_scale; ++dx) image.setPixelColor(x * g_scale + dx, y * g_scale + dy, colour);
}

bool writePng(const QImage& image, const QString& path) {
    // Opaque canvases go out as plain RGB so no alpha channel sneaks into
    // the pictures whose transparency is keyed on a colour.
    const QImage out = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                               : image.convertToFormat(QImage::Format_RGB888);
    if (!out.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool writeJpeg(const QImage& image, const QString& path, int quality = 90) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);

    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution chroma: the plaques have thin coloured rims that 4:2:0
    // subsampling would smear.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }

    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg wants a non-const row pointer but only reads from it.
        auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);

    const bool ok = std::fclose(file) == 0;
    if (!ok) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return ok;
}

// ---------------------------------------------------------------------------
// A tiny pixel font. Outline fonts turn to mush at 25 pixels, so the few
// words that appear on the small pictures are set from these hand-made
// glyphs instead. '#' is a set pixel; rows are separated by '/'.

struct Glyph {
    char ch;
    std::string_view rows;
};

constexpr Glyph kGlyphs[] = {
    {'A', ".#./#.#/###/#.#/#.#"},
    {'E', "###/#../##./#../###"},
    {'I', "###/.#./.#./.#./###"},
    {'M', "#...#/##.##/#.#.#/#...#/#...#"},
    {'N', "#..#/##.#/#.##/#..#/#..#"},
    {'T', "###/.#./.#./.#./.#."},
    {'X', "#.#/#.#/.#./#.#/#.#"},
    // The game's name on the icon: a capital W over lower-case letters.
    {'W', "#...#/#...#/#.#.#/#.#.#/.#.#."},
    {'e', ".##./####/#.../.###"},
    {'x', "#..#/.##./.##./#..#"},
    {'a', ".###/#..#/#..#/.###"},
};

const Glyph* findGlyph(char ch) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.ch == ch) return &glyph;
    }
    return nullptr;
}

int glyphWidth(const Glyph& glyph) { return static_cast<int>(glyph.rows.find('/')); }

constexpr int kGlyphHeight = 5;

// Draws one glyph with its top-left pixel at topLeft, one font pixel per
// unit of the painter's coordinates.
void drawGlyph(QPainter& p, QPointF topLeft, char ch, const QColor& colour) {
    const Glyph* glyph = findGlyph(ch);
    if (!glyph) return;
    int x = 0;
    int y = 0;
    for (char c : glyph->rows) {
        if (c == '/') {
            x = 0;
            ++y;
            continue;
        }
        if (c == '#') p.fillRect(QRectF(topLeft.x() + x, topLeft.y() + y, 1, 1), colour);
        ++x;
    }
}

int wordWidth(std::string_view word) {
    int width = 0;
    for (char ch : word) {
        if (const Glyph* glyph = findGlyph(ch)) width += glyphWidth(*glyph) + 1;
    }
    return width > 0 ? width - 1 : 0;
}

// Sets a word on one line, each letter one pixel apart.
void drawWord(QPainter& p, QPointF topLeft, std::string_view word, const QColor& colour) {
    qreal x = topLeft.x();
    for (char ch : word) {
        drawGlyph(p, QPointF(x, topLeft.y()), ch, colour);
        if (const Glyph* glyph = findGlyph(ch)) x += glyphWidth(*glyph) + 1;
    }
}

// Sets a word downward, one letter below the other, each centred on centreX.
void drawWordDownward(QPainter& p, qreal centreX, qreal top, std::string_view word, const QColor& colour, int gap) {
    qreal y = top;
    for (char ch : word) {
        if (const Glyph* glyph = findGlyph(ch))
            drawGlyph(p, QPointF(centreX - glyphWidth(*glyph) / 2.0, y), ch, colour);
        y += kGlyphHeight + gap;
    }
}

// ---------------------------------------------------------------------------
// Shared drawings

// The application icon on a 32 x 32 grid. packaging/wexa.svg mirrors this
// drawing number for number; change both together.
void drawWexaIcon(QPainter& p) {
    // The bat standing at the right edge, with a light stripe for depth.
    p.fillRect(QRectF(26, 3, 4, 21), vga::green);
    p.fillRect(QRectF(27, 4, 1, 19), vga::lime);

    // The ball's path: in from the top, off the bat, down towards the ball.
    p.setPen(QPen(vga::black, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF path[] = {{11, 4}, {25, 13}, {14.4, 21.4}};
    p.drawPolyline(path, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(vga::black);
    const QPointF head[] = {{10.5, 24.5}, {16, 23.4}, {12.9, 19.4}};
    p.drawPolygon(head, 3);

    // The ball.
    p.setPen(QPen(vga::teal, 1));
    p.setBrush(vga::cyan);
    p.drawEllipse(QPointF(6, 27.5), 3.5, 3.5);

    // The name, stacked down the left edge.
    drawGlyph(p, QPointF(1, 2), 'W', vga::red);
    drawGlyph(p, QPointF(2, 9), 'e', vga::red);
    drawGlyph(p, QPointF(2, 14), 'x', vga::red);
    drawGlyph(p, QPointF(2, 19), 'a', vga::red);
}

// The round glossy button behind the difficulty digits and the short words:
// sky above, golden sand below, a highlight across the top.
void drawGlossyButton(QPainter& p) {
    const QPointF centre(12.5, 12.5);
    const qreal radius = 11.5;

    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);

    p.save();
    p.setClipPath(disc);
    QLinearGradient sky(0, 1, 0, 12.5);
    sky.setColorAt(0, QColor(0xC8, 0xEC, 0xFF));
    sky.setColorAt(1, QColor(0x5A, 0xB4, 0xEC));
    p.fillRect(QRectF(0, 0, 25, 12.5), sky);
    QLinearGradient sand(0, 12.5, 0, 24);
    sand.setColorAt(0, QColor(0xE8, 0xB4, 0x50));
    sand.setColorAt(1, QColor(0x9C, 0x68, 0x18));
    p.fillRect(QRectF(0, 12.5, 25, 12.5), sand);

    QLinearGradient gloss(0, 2, 0, 10);
    gloss.setColorAt(0, QColor(255, 255, 255, 220));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QRectF(5, 2, 15, 8));
    p.restore();

    p.setPen(QPen(QColor(0x40, 0x40, 0x48), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius - 0.5, radius - 0.5);
}

// An open exit door: yellow frame, dark doorway and the green leaf swung out
// towards the viewer on hinges outside the left jamb, its free edge taller
// because it is nearer.
void drawOpenDoor(QPainter& p, const QRectF& frame, qreal frameWidth, qreal leafWidth) {
    const QRectF opening = frame.adjusted(frameWidth, frameWidth, -frameWidth, 0);
    p.fillRect(frame, vga::yellow);
    p.fillRect(opening, vga::black);

    const qreal rise = frameWidth * 0.75;
    const qreal hinge = frame.left();
    const qreal freeEdge = hinge - leafWidth;
    const QPointF leaf[] = {
        QPointF(hinge, opening.top()),
        QPointF(freeEdge, opening.top() - rise),
        QPointF(freeEdge, opening.bottom() + rise),
        QPointF(hinge, opening.bottom()),
    };
    p.setPen(Qt::NoPen);
    p.setBrush(vga::green);
    p.drawPolygon(leaf, 4);

    // Door knob near the free edge.
    const qreal knob = std::max<qreal>(1.0, frameWidth / 2);
    p.fillRect(QRectF(freeEdge + knob, opening.center().y(), knob, knob), vga::yellow);
}

// An hourglass standing in box: end plates top and bottom, two bulbs that
// meet in a narrow waist.
QPainterPath hourglassGlass(const QRectF& box, qreal plate) {
    const qreal top = box.top() + plate;
    const qreal bottom = box.bottom() - plate;
    const qreal mid = box.center().y();
    const qreal cx = box.center().x();
    const qreal half = box.width() / 2 - plate * 0.6;
    const qreal waist = std::max<qreal>(0.75, box.width() * 0.06);

    QPainterPath glass;
    glass.moveTo(cx - half, top);
    glass.lineTo(cx + half, top);
    glass.cubicTo(cx + half, mid - (mid - top) * 0.35, cx + waist, mid - (mid - top) * 0.2, cx + waist, mid);
    glass.cubicTo(cx + waist, mid + (bottom - mid) * 0.2, cx + half, bottom - (bottom - mid) * 0.35, cx + half, bottom);
    glass.lineTo(cx - half, bottom);
    glass.cubicTo(cx - half, bottom - (bottom - mid) * 0.35, cx - waist, mid + (bottom - mid) * 0.2, cx - waist, mid);
    glass.cubicTo(cx - waist, mid - (mid - top) * 0.2, cx - half, mid - (mid - top) * 0.35, cx - half, top);
    glass.closeSubpath();
    return glass;
}

QPainterPath hourglassPlates(const QRectF& box, qreal plate) {
    QPainterPath plates;
    plates.addRoundedRect(QRectF(box.left(), box.top(), box.width(), plate), plate / 3, plate / 3);
    plates.addRoundedRect(QRectF(box.left(), box.bottom() - plate, box.width(), plate), plate / 3, plate / 3);
    return plates;
}

// A red exclamation mark on a 32 x 32 grid, its grey shadow cast down to the
// right. The player-name dialog uses it upright; the developer dialog stands
// it on its head, dot on top, while the shadow still falls the same way.
void drawExclamation(QPainter& p, bool upsideDown) {
    QPainterPath mark;
    mark.moveTo(12, 5);
    mark.quadTo(16, 1, 20, 5);
    mark.lineTo(17.5, 20);
    mark.lineTo(14.5, 20);
    mark.closeSubpath();
    mark.addEllipse(QPointF(16, 25.5), 3, 3);
    if (upsideDown) mark = QTransform().translate(32, 31).rotate(180).map(mark);

    p.setPen(Qt::NoPen);
    p.setBrush(vga::grey);
    p.drawPath(mark.translated(2, 2));
    p.setPen(QPen(vga::maroon, 1));
    p.setBrush(vga::red);
    p.drawPath(mark);
}

// A white speech bubble with a blue lower-case i on a 32 x 32 grid.
void drawHelpBubble(QPainter& p) {
    QPainterPath bubble;
    bubble.addEllipse(QRectF(1.5, 1.5, 29, 22));
    QPainterPath tail;
    tail.moveTo(8, 19);
    tail.lineTo(4, 30.5);
    tail.lineTo(16, 22);
    tail.closeSubpath();
    bubble = bubble.united(tail);

    p.setPen(QPen(vga::black, 1));
    p.setBrush(vga::white);
    p.drawPath(bubble);

    p.fillRect(QRectF(14, 4, 4, 3), vga::blue);
    p.fillRect(QRectF(12, 9, 6, 2), vga::blue);
    p.fillRect(QRectF(14, 9, 4, 11), vga::blue);
    p.fillRect(QRectF(12, 18, 8, 2), vga::blue);
}

// At 16 pixels no outline survives scaling, so the small bubble is set
// pixel by pixel: k black, w white, b blue, anything else transparent.
constexpr std::string_view kHelpBubble16[] = {
    "................", "....kkkkkkkk....", "..kkwwwwwwwwkk..", ".kwwwwwbbwwwwwk.",
    ".kwwwwwbbwwwwwk.", "kwwwwwwwwwwwwwwk", "kwwwwwbbbwwwwwwk", "kwwwwwwbbwwwwwwk",
    "kwwwwwwbbwwwwwwk", "kwwwwwwbbwwwwwwk", ".kwwwwbbbbwwwwk.", ".kwwwwwwwwwwwwk.",
    "..kkwwwkkkkkkk..", "...kwwk.........", "...kwk..........", "...kk...........",
};

// A glyph from an outline font as a path, centred in a 25 x 25 picture.
QPainterPath centredText(const QString& text, const QFont& font, QPointF nudge = {}) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    return path.translated(12.5 - box.center().x() + nudge.x(), 12.5 - box.center().y() + nudge.y());
}

QFont pixelFont(const QString& family, int pixelSize, bool bold, bool italic = false) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// ---------------------------------------------------------------------------
// The pictures, one function each

QImage wexaIcon(int size, bool smooth) {
    QImage image = transparentCanvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.scale(size / 32.0, size / 32.0);
    drawWexaIcon(p);
    return image;
}

QImage rahmenA() {
    QImage image = opaqueCanvas(177, 73, kButtonFace);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 73);
    fill.setColorAt(0, QColor(0x3C, 0x6C, 0xD0));
    fill.setColorAt(1, QColor(0xF4, 0xF6, 0xFF));
    p.setPen(QPen(QColor(0xC8, 0xB8, 0xEE), 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.75, 0.75, 175.5, 71.5), 11, 11);
    return image;
}

QImage rahmenB() {
    QImage image = opaqueCanvas(177, 73, kButtonFace);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF plaque(0.5, 0.5, 176, 72);
    QLinearGradient fill(0, 0, 0, 73);
    fill.setColorAt(0, QColor(0x74, 0x3E, 0x1E));
    fill.setColorAt(0.5, QColor(0x5A, 0x2E, 0x14));
    fill.setColorAt(1, QColor(0x46, 0x22, 0x0E));
    p.setPen(QPen(QColor(0xB4, 0x72, 0x3E), 1));
    p.setBrush(fill);
    p.drawRoundedRect(plaque, 11, 11);
    // A second, darker rim just inside gives the edge a bevel.
    p.setPen(QPen(QColor(0x30, 0x16, 0x08), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(plaque.adjusted(2, 2, -2, -2), 9, 9);

    // Three hourglasses pressed into the metal: a light edge up-left, a dark
    // edge down-right, the face itself barely lighter than the plaque so the
    // clock's text stays readable over the middle one.
    const QColor lightEdge(0x9C, 0x5C, 0x32);
    const QColor darkEdge(0x2C, 0x14, 0x06);
    const QColor face(0x64, 0x34, 0x18);
    for (qreal cx : {29.5, 88.5, 147.5}) {
        const QRectF box(cx - 15, 10, 30, 53);
        QPainterPath shape = hourglassGlass(box, 5).united(hourglassPlates(box, 5));
        p.setPen(Qt::NoPen);
        p.setBrush(lightEdge);
        p.drawPath(shape.translated(-1, -1));
        p.setBrush(darkEdge);
        p.drawPath(shape.translated(1, 1));
        p.setBrush(face);
        p.drawPath(shape);
    }
    return image;
}

QImage menuStart() {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(vga::black);
    p.drawEllipse(QPointF(9, 6.5), 4, 4);
    p.translate(13.5, 17);
    p.rotate(-30);
    p.drawRoundedRect(QRectF(-10, -2.5, 20, 5), 2, 2);
    return image;
}

QImage menuSchwierigkeit() {
    // The chequered tile stops one pixel short of the edge so the white
    // border - and with it the bottom-left key colour - stays outside it.
    QImage image = opaqueCanvas(25, 25, vga::white);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 23; ++x) {
            const bool dark = ((x / 3) + (y / 3)) % 2 != 0;
            setDot(image, x + 1, y + 1, dark ? QColor(0xA0, 0x00, 0x00) : vga::red);
        }
    }

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(12.5, 12.5);
    p.setPen(QPen(vga::black, 1));
    p.setBrush(vga::yellow);
    p.drawEllipse(centre, 10, 10);

    // The trefoil: three 60-degree blades around a hub, one pointing down.
    p.setPen(Qt::NoPen);
    p.setBrush(vga::black);
    const qreal inner = 2.2;
    const qreal outer = 8.2;
    for (qreal startAngle : {0.0, 120.0, 240.0}) {
        QPainterPath blade;
        blade.arcMoveTo(QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), startAngle);
        blade.arcTo(QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), startAngle, 60);
        blade.arcTo(QRectF(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner), startAngle + 60, -60);
        blade.closeSubpath();
        p.drawPath(blade);
    }
    p.drawEllipse(centre, 1.4, 1.4);
    return image;
}

QImage menuDigit(char digit) {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawGlossyButton(p);
    p.setPen(Qt::NoPen);
    p.setBrush(vga::black);
    p.drawPath(centredText(QString(QChar::fromLatin1(digit)), pixelFont("DejaVu Sans", 16, true)));
    return image;
}

QImage menuWord(std::string_view word) {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawGlossyButton(p);
    const int left = (25 - wordWidth(word)) / 2;
    drawWord(p, QPointF(left, 10), word, vga::black);
    return image;
}

QImage menuHilfe() {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath mark = centredText("?", pixelFont("DejaVu Sans", 23, true), QPointF(-1, -1));
    // Extrude the mark down to the right in dark teal, then lay the lit face
    // on top.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x40, 0x40));
    for (qreal depth : {2.0, 1.5, 1.0, 0.5}) p.drawPath(mark.translated(depth, depth));
    QLinearGradient face(0, 2, 0, 22);
    face.setColorAt(0, QColor(0x40, 0xD0, 0xC8));
    face.setColorAt(1, QColor(0x00, 0x80, 0x80));
    p.setBrush(face);
    p.drawPath(mark);
    return image;
}

QImage menuInfo() {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(vga::black);
    p.drawPath(centredText("i", pixelFont("DejaVu Serif", 23, true, true)));
    return image;
}

QImage menuUhrzeit() {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(5.5, 1.5, 14, 22);
    const QPainterPath glass = hourglassGlass(box, 2.5);

    // Sand: a little left in the top bulb, a thin stream, a heap below.
    p.save();
    p.setClipPath(glass);
    p.setPen(Qt::NoPen);
    p.setBrush(vga::grey);
    p.drawRect(QRectF(0, 8, 25, 4.5));
    p.drawRect(QRectF(12, 12, 1, 6));
    QPainterPath heap;
    heap.moveTo(box.left(), box.bottom() - 2.5);
    heap.quadTo(12.5, 12.5, box.right(), box.bottom() - 2.5);
    heap.closeSubpath();
    p.drawPath(heap);
    p.restore();

    p.setPen(QPen(vga::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(glass);
    p.setPen(Qt::NoPen);
    p.setBrush(vga::black);
    p.drawPath(hourglassPlates(box, 2.5));
    return image;
}

QImage menuBeenden() {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    drawOpenDoor(p, QRectF(8, 3, 9, 19), 2, 6);
    drawWordDownward(p, 20.5, 1, "EXIT", vga::black, 1);
    return image;
}

QImage buttonOk() {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 0), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tick[] = {{5, 13}, {10, 18.5}, {20, 5.5}};
    p.drawPolyline(tick, 3);
    return image;
}

QImage buttonAbbruch() {
    QImage image = opaqueCanvas(25, 25, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 0, 0), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 6), QPointF(19, 19));
    p.drawLine(QPointF(19, 6), QPointF(6, 19));
    return image;
}

QImage iconExclamation(bool upsideDown) {
    QImage image = transparentCanvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawExclamation(p, upsideDown);
    return image;
}

QImage iconBeenden() {
    QImage image = transparentCanvas(32, 32);
    QPainter p(&image);
    p.fillRect(QRectF(1, 1, 30, 30), vga::teal);
    drawOpenDoor(p, QRectF(10, 4, 11, 24), 2, 7);
    drawWordDownward(p, 25.5, 3, "EXIT", vga::white, 2);
    return image;
}

QImage iconHilfe32() {
    QImage image = transparentCanvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawHelpBubble(p);
    return image;
}

QImage iconHilfe16() {
    QImage image = transparentCanvas(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            switch (kHelpBubble16[y][x]) {
            case 'k': setDot(image, x, y, vga::black); break;
            case 'w': setDot(image, x, y, vga::white); break;
            case 'b': setDot(image, x, y, vga::blue); break;
            default: break;
            }
        }
    }
    return image;
}

QImage entwickler() {
    const int w = 150;
    const int h = 254;
    QImage image = opaqueCanvas(w, h, vga::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Soft background: warm light behind the head fading to a calm blue.
    QRadialGradient light(QPointF(75, 100), 150);
    light.setColorAt(0, QColor(0xFD, 0xF1, 0xDE));
    light.setColorAt(0.55, QColor(0xDC, 0xE6, 0xEE));
    light.setColorAt(1, QColor(0xA8, 0xBE, 0xD4));
    p.fillRect(QRectF(0, 0, w, h), light);

    const QColor skin(0xF0, 0xC4, 0x9C);
    const QColor skinShade(0xD8, 0xA2, 0x7C);
    const QColor hair(0x6A, 0x42, 0x26);
    const QColor sweater(0x3A, 0x6E, 0x8E);
    const QColor sweaterShade(0x2A, 0x52, 0x6C);

    // Shoulders and sweater.
    QPainterPath body;
    body.moveTo(0, h);
    body.lineTo(0, 218);
    body.cubicTo(4, 192, 28, 182, 56, 176);
    body.lineTo(94, 176);
    body.cubicTo(122, 182, 146, 192, 150, 218);
    body.lineTo(w, h);
    body.closeSubpath();
    QLinearGradient knit(0, 176, 0, h);
    knit.setColorAt(0, sweater);
    knit.setColorAt(1, sweaterShade);
    p.setPen(Qt::NoPen);
    p.setBrush(knit);
    p.drawPath(body);

    // Neck, with a shadow under the chin.
    p.setBrush(skin);
    p.drawRect(QRectF(61, 154, 28, 30));
    p.setBrush(skinShade);
    p.drawEllipse(QRectF(61, 152, 28, 16));

    // A round collar and the shirt peeking out of it.
    QPainterPath collar;
    collar.moveTo(54, 177);
    collar.quadTo(75, 204, 96, 177);
    collar.quadTo(75, 192, 54, 177);
    p.setBrush(QColor(0xF4, 0xF4, 0xF0));
    p.drawPath(collar);
    p.setPen(QPen(sweaterShade, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(75, 195), QPointF(75, h));

    // The head was laid out six pixels higher than it sits, nearer the top
    // edge; shifting it keeps the chin tucked onto the neck.
    p.translate(0, 6);

    // Ears, then the face.
    p.setPen(Qt::NoPen);
    p.setBrush(skin);
    p.drawEllipse(QRectF(33, 100, 14, 22));
    p.drawEllipse(QRectF(103, 100, 14, 22));
    p.setBrush(skinShade);
    p.drawEllipse(QRectF(37, 105, 6, 12));
    p.drawEllipse(QRectF(107, 105, 6, 12));
    p.setBrush(skin);
    p.drawEllipse(QRectF(38, 58, 74, 98));

    // Hair: a full top with a side parting and short sides.
    QPainterPath hairPath;
    hairPath.moveTo(37, 102);
    hairPath.cubicTo(30, 62, 52, 42, 78, 44);
    hairPath.cubicTo(104, 44, 122, 62, 113, 102);
    hairPath.cubicTo(110, 88, 106, 78, 100, 74);
    hairPath.cubicTo(86, 80, 64, 78, 58, 70);
    hairPath.cubicTo(50, 76, 42, 86, 37, 102);
    hairPath.closeSubpath();
    p.setBrush(hair);
    p.drawPath(hairPath);
    p.setPen(QPen(hair.lighter(130), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(50, 50, 40, 30), 40 * 16, 90 * 16);

    // Cheeks.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0x80, 0x80, 70));
    p.drawEllipse(QRectF(44, 118, 16, 10));
    p.drawEllipse(QRectF(90, 118, 16, 10));

    // Eyes with a glint, and friendly raised brows.
    for (qreal ex : {60.0, 90.0}) {
        p.setPen(Qt::NoPen);
        p.setBrush(vga::white);
        p.drawEllipse(QPointF(ex, 106), 6.5, 5);
        p.setBrush(QColor(0x4A, 0x34, 0x20));
        p.drawEllipse(QPointF(ex, 106.5), 3.5, 3.5);
        p.setBrush(vga::black);
        p.drawEllipse(QPointF(ex, 106.5), 1.6, 1.6);
        p.setBrush(vga::white);
        p.drawEllipse(QPointF(ex + 1.2, 105.2), 0.9, 0.9);
        p.setPen(QPen(hair, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(ex - 8, 93, 16, 8), 30 * 16, 120 * 16);
    }

    // Nose and smile.
    p.setPen(QPen(skinShade.darker(115), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(70, 110, 10, 12), 200 * 16, 140 * 16);
    p.setPen(QPen(QColor(0xA0, 0x48, 0x40), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(62, 120, 26, 18), 200 * 16, 140 * 16);

    // Round glasses.
    p.setPen(QPen(QColor(0x30, 0x30, 0x38), 1.6));
    p.drawEllipse(QPointF(60, 106), 11, 10);
    p.drawEllipse(QPointF(90, 106), 11, 10);
    p.drawArc(QRectF(71, 102, 8, 6), 20 * 16, 140 * 16);
    p.drawLine(QPointF(49, 104), QPointF(40, 102));
    p.drawLine(QPointF(101, 104), QPointF(110, 102));

    return image;
}

// ---------------------------------------------------------------------------

struct Output {
    const char* name;
    std::function<QImage()> draw;
    bool jpeg = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Only images are drawn; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: make_pictures <pictures_dir> <packaging_icons_dir>\n");
        return 2;
    }
    const QDir pictures(args.at(1));
    const QDir icons(args.at(2));
    if (!QDir().mkpath(pictures.path()) || !QDir().mkpath(icons.path())) {
        std::fprintf(stderr, "cannot create the output directories\n");
        return 1;
    }

    const std::vector<Output> outputs = {
        {"wexa_icon.png", [] { return wexaIcon(32, false); }},
        {"rahmen_a.jpg", rahmenA, true},
        {"rahmen_b.jpg", rahmenB, true},
        {"menu_start.png", menuStart},
        {"menu_schwierigkeit.png", menuSchwierigkeit},
        {"menu_leicht.png", [] { return menuDigit('1'); }},
        {"menu_normal.png", [] { return menuDigit('2'); }},
        {"menu_schwer.png", [] { return menuDigit('3'); }},
        {"menu_name.png", [] { return menuWord("NAME"); }},
        {"menu_hilfe.png", menuHilfe},
        {"menu_extras.png", [] { return menuWord("EXT"); }},
        {"menu_info.png", menuInfo},
        {"menu_uhrzeit.png", menuUhrzeit},
        {"menu_beenden.png", menuBeenden},
        {"btn_ok.png", buttonOk},
        {"btn_abbruch.png", buttonAbbruch},
        {"icon_spielername.png", [] { return iconExclamation(false); }},
        {"icon_entwickler.png", [] { return iconExclamation(true); }},
        {"icon_beenden.png", iconBeenden},
        {"icon_hilfe16.png", iconHilfe16},
        {"icon_hilfe32.png", iconHilfe32},
        {"entwickler.jpg", entwickler, true},
    };

    bool ok = true;
    for (const int scale : {1, 2}) {
        g_scale = scale;
        for (const Output& output : outputs) {
            const QImage image = output.draw();
            QString name = QString::fromLatin1(output.name);
            if (scale > 1) name.insert(name.lastIndexOf(u'.'), QStringLiteral("@%1x").arg(scale));
            const QString path = pictures.filePath(name);
            ok = (output.jpeg ? writeJpeg(image, path) : writePng(image, path)) && ok;
        }
    }
    g_scale = 1;

    // The desktop icons: the same drawing at every hicolor size. The 32 pixel
    // one stays crisp like the in-game icon; the others are smoothed since
    // they are scaled.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = icons.filePath(QStringLiteral("icon_%1.png").arg(size));
        ok = writePng(wexaIcon(size, size != 32), path) && ok;
    }

    return ok ? 0 : 1;
}
