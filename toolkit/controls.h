#pragma once
// The controls of the game's windows, with the behaviour the game relies on:
// positions read back at once, captions read back as state, labels that are
// plain text with the classic ampersand rule, shapes whose outline lies inside
// their bounds, an image whose canvas starts as a white bitmap, progress bars
// that clamp, and buttons that Enter presses while they have the focus.

#include "toolkit/colors.h"
#include "toolkit/keys.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <functional>

namespace tk {

// Classic geometry accessors over any widget.
template <class W>
class Geometry : public W {
public:
    using W::W;
    int Left() const { return W::x(); }
    int Top() const { return W::y(); }
    int Width() const { return W::width(); }
    int Height() const { return W::height(); }
    void SetLeft(int v) { W::move(v, W::y()); }
    void SetTop(int v) { W::move(W::x(), v); }
    void SetBounds(int l, int t, int w, int h) { W::setGeometry(l, t, w, h); }
    bool Visible() const { return !W::isHidden(); }
    void Show() { W::show(); }
    void Hide() { W::hide(); }
};

// Gives a control its parent window: it keeps its visibility, is drawn over
// the graphic controls added before it, and stays under the windowed ones
// (progress bars, buttons, edit boxes), which lie above all graphic controls.
void SetParentControl(QWidget* control, QWidget* parent);
// Marks a control as windowed for that stacking rule.
void MarkWindowed(QWidget* control);

// Text as a label shows it: a single '&' hidden, "&&" as one '&'.
QString StripAccelerators(const QString& caption);

class TControl : public Geometry<QWidget> {
    Q_OBJECT
public:
    explicit TControl(QWidget* parent = nullptr);
};

class TLabel : public TControl {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& c);
    const QFont& Font() const { return font_; }
    void SetFont(const QFont& f);
    void SetFontSizePx(int px);
    void SetFontName(const QString& name);
    void SetFontStyle(unsigned style);
    QColor FontColor() const { return color_; }
    void SetFontColor(const QColor& c);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool t);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool a);
    void SetCentered(bool c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int FittedHeight(const QFontMetrics& fm) const;

    void Fit();
    QString caption_;
    QFont font_;
    QColor color_;
    bool transparent_ = false;
    bool autoSize_ = true;
    bool centered_ = false;
};

enum TShapeType { stRectangle, stEllipse };

class TShape : public TControl {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType s);
    TColor BrushColor() const { return brush_; }
    void SetBrushColor(TColor c);
    TColor PenColor() const { return pen_; }
    void SetPenColor(TColor c);
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int w);
    void SetWidth(int w) { resize(w, height()); }
    void SetHeight(int h) { resize(width(), h); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TShapeType shape_ = stRectangle;
    TColor brush_ = clWhite;
    TColor pen_ = clBlack;
    int penWidth_ = 1;
};

// Drawing surface of an image: a bitmap of the image's size, white on first
// use, with a pen and the default solid white brush. Drawn at the screen's
// device resolution, so a scaled desktop shows it sharp.
class TCanvas {
public:
    explicit TCanvas(QWidget* owner);
    void SetPenWidth(int w) { penWidth_ = w; }
    void SetPenColor(TColor c) { penColor_ = c; }
    int PenWidth() const { return penWidth_; }
    TColor PenColor() const { return penColor_; }
    // Outline centred on the edges of (x1, y1)-(x2, y2), inside filled with the brush.
    void Rectangle(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    // The end point itself is not drawn; the line is cut at the bitmap's edge.
    void LineTo(int x, int y);
    void Ellipse(int x1, int y1, int x2, int y2);
    const QImage& Bitmap() const { return bitmap_; }
    // Colour of a logical pixel of the bitmap.
    TColor Pixel(int x, int y) const;

private:
    QPen MakePen() const;
    QWidget* owner_;
    QImage bitmap_;
    int penWidth_ = 1;
    TColor penColor_ = clBlack;
    QPoint pos_;
};

class TImage : public TControl {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;
    // Drawing surface; created, white and of the image's size, on first use.
    TCanvas& Canvas();
    bool HasCanvas() const { return canvas_ != nullptr; }
    void SetPicture(const QImage& picture);
    void SetStretch(bool s);

    // Mouse moves in the image's own coordinates with the held buttons.
    std::function<void(TShiftState, int, int)> OnMouseMove;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    friend class TCanvas;
    TCanvas* canvas_ = nullptr;
    QImage picture_;
    bool stretch_ = false;
    bool pressed_ = false;
};

class TProgressBar : public Geometry<QProgressBar> {
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent = nullptr);
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    // Kept within Min..Max.
    void SetPosition(int p);
};

class TBitBtn : public Geometry<QPushButton> {
    Q_OBJECT
public:
    explicit TBitBtn(QWidget* parent = nullptr);
    // The picture's bottom-left pixel colour is drawn transparent.
    void SetGlyph(const QImage& glyph);
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class TEdit : public Geometry<QLineEdit> {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);
    QString Text() const { return text(); }
    void SetText(const QString& t) { setText(t); }
};

class TMemo : public Geometry<QPlainTextEdit> {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);
    void SetLines(const QStringList& lines);
    QStringList Lines() const;
};

class TPageControl : public Geometry<QTabWidget> {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);
    QWidget* AddPage(const QString& caption, const QString& name);
    QString ActivePageCaption() const;
    // After the user has selected another page.
    std::function<void()> OnChange;
};

// Picture with its bottom-left pixel's colour made transparent.
QPixmap TransparentGlyph(const QImage& glyph);

}  // namespace tk
