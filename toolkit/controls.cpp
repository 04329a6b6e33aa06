#include "toolkit/controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace tk {

namespace {
const char* const kWindowed = "tkWindowed";

void RaiseWindowedSiblings(QWidget* parent) {
    // raise() reorders the very list being walked; walking a copy raises every
    // windowed control exactly once and keeps them in their own order.
    const QObjectList siblings = parent->children();
    for (QObject* o : siblings)
        if (auto* w = qobject_cast<QWidget*>(o); w && w->property(kWindowed).toBool()) w->raise();
}
}  // namespace

void MarkWindowed(QWidget* control) { control->setProperty(kWindowed, true); }

void SetParentControl(QWidget* control, QWidget* parent) {
    // Controls are visible unless hidden on purpose, also when made at run time.
    const bool hidden = control->testAttribute(Qt::WA_WState_ExplicitShowHide) && control->isHidden();
    control->setParent(parent);
    control->setVisible(!hidden);
    control->raise();
    if (parent && !control->property(kWindowed).toBool()) RaiseWindowedSiblings(parent);
}

QString StripAccelerators(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

TControl::TControl(QWidget* parent) : Geometry<QWidget>(parent) {}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(QWidget* parent) : TControl(parent), color_(WindowText()) {
    if (parent) {
        font_ = parent->font();
        color_ = parent->palette().color(QPalette::WindowText);
    }
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    Fit();
}

void TLabel::SetCaption(const QString& c) {
    if (c == caption_) return;
    caption_ = c;
    // Screen readers get the text as it is shown, without access-key marks.
    setAccessibleName(StripAccelerators(c.left(1000)));
    Fit();
    update();
}

void TLabel::SetFont(const QFont& f) {
    font_ = f;
    Fit();
    update();
}

void TLabel::SetFontSizePx(int px) {
    QFont f = font_;
    f.setPixelSize(px);
    SetFont(f);
}

void TLabel::SetFontName(const QString& name) {
    QFont f = font_;
    f.setFamily(name);
    SetFont(f);
}

void TLabel::SetFontStyle(unsigned style) {
    QFont f = font_;
    f.setBold(style & 1u);
    f.setItalic(style & 2u);
    SetFont(f);
}

void TLabel::SetFontColor(const QColor& c) {
    color_ = c;
    update();
}

void TLabel::SetTransparent(bool t) {
    transparent_ = t;
    update();
}

void TLabel::SetAutoSize(bool a) {
    autoSize_ = a;
    Fit();
}

void TLabel::SetCentered(bool c) {
    centered_ = c;
    update();
}

void TLabel::Fit() {
    if (!autoSize_) return;
    const QFontMetrics fm(font_);
    // Qt widgets cannot be wider than this; a longer caption is clipped.
    constexpr int kMaxWidth = 16'000'000;
    const qsizetype shown = std::min<qsizetype>(caption_.size(), 100'000);
    const int w = std::min(kMaxWidth, fm.horizontalAdvance(StripAccelerators(caption_.left(shown))));
    resize(std::max(w, 0), FittedHeight(fm));
}

int TLabel::FittedHeight(const QFontMetrics& fm) const {
    // On a scaled screen the text is laid out at the device's resolution,
    // where its descenders reach further down than the rounded height of
    // the standard screen: the "g" of a caption would lose its tail.
    if (devicePixelRatioF() <= 1.0) return fm.height();
    return std::max(fm.height(), static_cast<int>(std::ceil(QFontMetricsF(font_).height())) + 1);
}

void TLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!transparent_) p.fillRect(rect(), ButtonFace());
    p.setFont(font_);
    p.setPen(color_);
    // Only what fits can show; laying out a huge caption in full would stall.
    const QString text = caption_.size() > 100'000 ? caption_.left(100'000) : caption_;
    p.drawText(
        rect(),
        (centered_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine,
        text);
}

// ---------------------------------------------------------------- TShape

TShape::TShape(QWidget* parent) : TControl(parent) { resize(65, 65); }

void TShape::SetShape(TShapeType s) {
    shape_ = s;
    update();
}
void TShape::SetBrushColor(TColor c) {
    brush_ = c;
    update();
}
void TShape::SetPenColor(TColor c) {
    pen_ = c;
    update();
}
void TShape::SetPenWidth(int w) {
    penWidth_ = w;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int pw = penWidth_;
    // The outline lies inside the bounds: the figure is inset by half the pen.
    const QRectF box(pw / 2.0, pw / 2.0, width() - pw, height() - pw);
    p.setBrush(ToQColor(brush_));
    if (pw > 0)
        p.setPen(QPen(ToQColor(pen_), pw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    else
        p.setPen(Qt::NoPen);
    if (shape_ == stEllipse) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawEllipse(box);
    } else {
        p.drawRect(box);
    }
}

// ---------------------------------------------------------------- TCanvas

TCanvas::TCanvas(QWidget* owner) : owner_(owner) {
    const qreal dpr = owner->devicePixelRatioF();
    bitmap_ = QImage(QSize(qRound(owner->width() * dpr), qRound(owner->height() * dpr)), QImage::Format_RGB32);
    bitmap_.setDevicePixelRatio(dpr);
    bitmap_.fill(Qt::white);
}

QPen TCanvas::MakePen() const {
    return QPen(ToQColor(penColor_), std::max(1, penWidth_), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    QPainter p(&bitmap_);
    p.setPen(MakePen());
    p.setBrush(Qt::white);
    p.drawRect(QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    owner_->update();
}

void TCanvas::MoveTo(int x, int y) { pos_ = QPoint(x, y); }

void TCanvas::LineTo(int x, int y) {
    QPainter p(&bitmap_);
    QPen pen = MakePen();
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // The stroke runs through pixel centres, pulled back half a pixel along
    // its main axis: with flat caps it then begins at the start pixel's edge
    // and ends at the end pixel's edge, so the start pixel is drawn and the
    // end pixel is not, in every direction.
    const QPointF from(pos_.x() + 0.5, pos_.y() + 0.5), to(x + 0.5, y + 0.5);
    const QPointF d = to - from;
    const qreal major = std::max(std::abs(d.x()), std::abs(d.y()));
    if (major > 0) {
        const QPointF back = d * (0.5 / major);
        p.drawLine(from - back, to - back);
    }
    pos_ = QPoint(x, y);
    owner_->update();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    QPainter p(&bitmap_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(MakePen());
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    owner_->update();
}

TColor TCanvas::Pixel(int x, int y) const {
    const qreal dpr = bitmap_.devicePixelRatio();
    const QPoint d(qFloor((x + 0.5) * dpr), qFloor((y + 0.5) * dpr));
    if (!bitmap_.rect().contains(d)) return clBlack;
    return FromQColor(bitmap_.pixelColor(d));
}

// ---------------------------------------------------------------- TImage

TImage::TImage(QWidget* parent) : TControl(parent) { setMouseTracking(true); }

TImage::~TImage() { delete canvas_; }

TCanvas& TImage::Canvas() {
    if (!canvas_) {
        canvas_ = new TCanvas(this);
        // The bitmap covers the whole image, so nothing beneath it needs
        // painting when the ball moves across it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    return *canvas_;
}

void TImage::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TImage::SetStretch(bool s) {
    stretch_ = s;
    update();
}

void TImage::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (canvas_) {
        const QImage& bmp = canvas_->Bitmap();
        const qreal dpr = bmp.devicePixelRatio();
        p.drawImage(QRectF(e->rect()), bmp, QRectF(QPointF(e->rect().topLeft()) * dpr, QSizeF(e->rect().size()) * dpr));
        return;
    }
    if (picture_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (stretch_)
        p.drawImage(rect(), picture_);
    else
        p.drawImage(0, 0, picture_);
}

void TImage::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Only a held left button keeps the pointer captured outside the image;
    // a right button alone delivers moves only while over it.
    if (!(e->buttons() & Qt::LeftButton) && !rect().contains(pos)) return;
    if (OnMouseMove) OnMouseMove(ShiftState(e->modifiers(), e->buttons()), pos.x(), pos.y());
}

void TImage::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressed_ = true;
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click && OnClick) OnClick();
}

// ---------------------------------------------------------------- others

TProgressBar::TProgressBar(QWidget* parent) : Geometry<QProgressBar>(parent) {
    MarkWindowed(this);
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void TProgressBar::SetPosition(int p) { setValue(std::clamp(p, minimum(), maximum())); }

QPixmap TransparentGlyph(const QImage& glyph) {
    if (glyph.isNull()) return {};
    QPixmap pm = QPixmap::fromImage(glyph);
    const QColor key = glyph.pixelColor(0, glyph.height() - 1);
    pm.setMask(pm.createMaskFromColor(key, Qt::MaskInColor));
    return pm;
}

TBitBtn::TBitBtn(QWidget* parent) : Geometry<QPushButton>(parent) {
    MarkWindowed(this);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) OnClick();
    });
}

void TBitBtn::SetGlyph(const QImage& glyph) {
    setIcon(QIcon(TransparentGlyph(glyph)));
    setIconSize(glyph.deviceIndependentSize().toSize());
}

void TBitBtn::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    if (!hasFocus()) return;
    // The focused button is the one Enter presses: it gets a dark rim and a
    // dotted rectangle inside, both within the part of the button that its
    // window shows (a button may reach past the window's edges).
    const QRect shown = rect() & QRect(mapFromParent(QPoint(0, 0)), parentWidget()->size());
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(shown.adjusted(0, 0, -1, -1));
    QPen dots(Qt::black, 1, Qt::CustomDashLine);
    dots.setDashPattern({1, 1});
    p.setPen(dots);
    p.drawRect(shown.adjusted(4, 4, -5, -5));
}

void TBitBtn::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

TEdit::TEdit(QWidget* parent) : Geometry<QLineEdit>(parent) { MarkWindowed(this); }

TMemo::TMemo(QWidget* parent) : Geometry<QPlainTextEdit>(parent) {
    MarkWindowed(this);
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
}

void TMemo::SetLines(const QStringList& lines) { setPlainText(lines.join(u'\n')); }

QStringList TMemo::Lines() const { return toPlainText().split(u'\n'); }

TPageControl::TPageControl(QWidget* parent) : Geometry<QTabWidget>(parent) {
    MarkWindowed(this);
    // Selecting the page that is already open emits nothing, so nothing happens.
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (OnChange) OnChange();
    });
}

QWidget* TPageControl::AddPage(const QString& caption, const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    addTab(page, caption);
    return page;
}

QString TPageControl::ActivePageCaption() const { return tabText(currentIndex()); }

}  // namespace tk
