// The toolkit's own rules, each checked once here so the game's tests can
// rely on them: timers on the manual clock, random numbers, canvas and shape
// pixels, plain-text labels, clamped progress bars, JPEG decoding, beeps and
// key codes.

#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/controls.h"
#include "toolkit/fonts.h"
#include "toolkit/form.h"
#include "toolkit/jpeg.h"
#include "toolkit/keys.h"
#include "toolkit/zufall.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using tk::TColor;

// Installs a fresh manual clock for the timers a test makes; they must be
// destroyed before it, which declaring them after the fixture's clock does.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { tk::InstallClock(&clock); }
    void TearDown() override { tk::InstallClock(nullptr); }
    tk::ManualClock clock;
};

// ---------------------------------------------------------------- timers

struct TimerStep {
    std::int64_t atMs;
    enum Op { Start, Stop, Interval } op;
    int arg = 0;
};

struct TimerCase {
    const char* what;
    int intervalMs;
    std::vector<TimerStep> steps;
    std::int64_t untilMs;
    std::vector<std::int64_t> ticksUs;
};

using TimerRules = ClockTest;

TEST_F(TimerRules, ClassicEnabledAndIntervalRules) {
    using S = TimerStep;
    // clang-format off
    const std::vector<TimerCase> cases = {
        {"starting a stopped timer: first tick one full interval later",
         1000, {{0, S::Start}}, 2500, {1'000'000, 2'000'000}},
        // Timers run on 1/64 s ticks, and whatever happens between two
        // ticks counts from the tick before: 300 ms lies in the tick that
        // began at 296.875 ms.
        {"starting it later begins the interval at its tick",
         1000, {{300, S::Start}}, 2500, {1'296'875, 2'296'875}},
        {"starting a running timer keeps its phase",
         1000, {{0, S::Start}, {700, S::Start}, {1700, S::Start}}, 2500, {1'000'000, 2'000'000}},
        {"stopping a stopped timer does nothing",
         1000, {{100, S::Stop}, {300, S::Start}, {400, S::Stop}, {900, S::Stop}}, 2500, {}},
        {"stopping twice after running does nothing more",
         1000, {{0, S::Start}, {1500, S::Stop}, {1700, S::Stop}, {2000, S::Start}}, 3500, {1'000'000, 3'000'000}},
        {"a new interval on a running timer begins a fresh interval",
         1000, {{0, S::Start}, {1200, S::Interval, 500}}, 2300, {1'000'000, 1'687'500, 2'187'500}},
        {"the same interval again changes nothing",
         1000, {{0, S::Start}, {1200, S::Interval, 1000}}, 2500, {1'000'000, 2'000'000}},
        {"a new interval on a stopped timer takes effect at its start",
         1000, {{0, S::Interval, 300}, {100, S::Start}}, 1000, {393'750, 693'750, 993'750}},
        {"1 ms runs at the 1/64 s system tick",
         1, {{0, S::Start}}, 50, {15'625, 31'250, 46'875}},
        {"300 ms as given", 300, {{0, S::Start}}, 1000, {300'000, 600'000, 900'000}},
        {"500 ms as given", 500, {{0, S::Start}}, 1500, {500'000, 1'000'000, 1'500'000}},
    };
    // clang-format on
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.what);
        tk::ManualClock local;
        tk::InstallClock(&local);
        std::vector<std::int64_t> ticks;
        {
            tk::TTimer t(nullptr, c.intervalMs);
            t.OnTimer = [&] { ticks.push_back(local.NowUs()); };
            for (const TimerStep& s : c.steps) {
                local.AdvanceUs(s.atMs * 1000 - local.NowUs());
                if (s.op == S::Start) t.SetEnabled(true);
                if (s.op == S::Stop) t.SetEnabled(false);
                if (s.op == S::Interval) t.SetInterval(s.arg);
            }
            local.AdvanceUs(c.untilMs * 1000 - local.NowUs());
        }
        EXPECT_EQ(ticks, c.ticksUs);
        tk::InstallClock(&clock);
    }
}

TEST_F(TimerRules, TimersStartedTogetherTickTogetherInStartOrder) {
    std::string log;
    tk::TTimer a(nullptr, 1), b(nullptr, 1), c(nullptr, 1);
    std::vector<std::int64_t> at;
    a.OnTimer = [&] {
        log += 'a';
        at.push_back(clock.NowUs());
    };
    b.OnTimer = [&] {
        log += 'b';
        at.push_back(clock.NowUs());
    };
    c.OnTimer = [&] {
        log += 'c';
        at.push_back(clock.NowUs());
    };
    // Started in an order other than that of construction: start order wins.
    c.Start();
    a.Start();
    b.Start();
    clock.Advance(47);
    EXPECT_EQ(log, "cabcabcab");
    ASSERT_EQ(at.size(), 9u);
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], static_cast<std::int64_t>(i / 3 + 1) * 15'625);
}

TEST_F(TimerRules, HandlerStoppingATimerDueAtTheSameInstantPreventsItsTick) {
    int aTicks = 0, bTicks = 0;
    tk::TTimer a(nullptr, 1000), b(nullptr, 1000);
    a.OnTimer = [&] {
        ++aTicks;
        b.Stop();
    };
    b.OnTimer = [&] { ++bTicks; };
    a.Start();
    b.Start();
    clock.Advance(3000);
    EXPECT_EQ(aTicks, 3);
    EXPECT_EQ(bTicks, 0);
    EXPECT_FALSE(b.Enabled());
}

TEST_F(TimerRules, NoDriftOverAHundredSecondsHoweverTheClockIsAdvanced) {
    int ticks = 0;
    tk::TTimer t(nullptr, 1);
    t.OnTimer = [&] { ++ticks; };
    t.Start();
    clock.Advance(100'000);
    EXPECT_EQ(ticks, 6400);

    // Advanced in odd small steps the schedule stays on the same exact grid.
    t.Stop();
    ticks = 0;
    t.Start();
    for (int i = 0; i < 100'000 / 7; ++i) clock.Advance(7);
    clock.Advance(100'000 - 100'000 / 7 * 7);
    EXPECT_EQ(ticks, 6400);
}

TEST_F(TimerRules, DestroyedOrStoppedTimersLeaveTheClockIdle) {
    {
        tk::TTimer t(nullptr, 1);
        t.Start();
        EXPECT_EQ(clock.ActiveCount(), 1);
    }
    EXPECT_EQ(clock.ActiveCount(), 0);
    clock.Advance(1000);  // must not touch the destroyed timer
}

// Between ticks the game's time is the tick the clock last caught up with:
// it does not move while a handler runs, however long it takes, so every
// timer an input starts counts from the input's own tick.
TEST(RealClockBetweenTicks, TheGamesTimeMovesOnlyWhenTheClockCatchesUp) {
    std::int64_t mono = 0;
    tk::RealClock clock([&mono] { return mono; });
    tk::InstallClock(&clock);
    {
        tk::TTimer first(nullptr, 1000), second(nullptr, 1000);
        mono = 100'000;
        clock.Settle();  // an input arrives in tick 6
        EXPECT_EQ(clock.Tick(), 6);
        first.Start();
        mono = 120'000;  // its handler takes 20 ms, past the next tick
        EXPECT_EQ(clock.Tick(), 6);
        second.Start();
        std::vector<int> order;
        first.OnTimer = [&] { order.push_back(1); };
        second.OnTimer = [&] {
            order.push_back(2);
            EXPECT_EQ(clock.NowUs(), 6 * 15625 + 1'000'000) << "both due one second after tick 6";
        };
        mono = 1'200'000;
        clock.Settle();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
    }
    tk::InstallClock(nullptr);
}

// The program's clock catches up at most a quarter second after a stall; the
// rest of the stall passes as if the game had been held, so no tick is
// skipped. Its monotonic time is set by the test, so the stall is exact.
TEST(RealClockCatchUp, AfterAStallOnlyTheLastQuarterSecondIsCaughtUpAndNoTickIsSkipped) {
    std::int64_t mono = 0;
    tk::RealClock stalled([&mono] { return mono; });
    tk::InstallClock(&stalled);
    std::vector<std::int64_t> at;
    {
        tk::TTimer t(nullptr, 1);
        t.OnTimer = [&] { at.push_back(stalled.NowUs()); };
        t.Start();
        mono = 1'000'000;  // a one-second stall: 64 ticks were due
        stalled.Wake();
        // A quarter second and the tick it ends on: ticks 1 to 17, each once
        // and in order, then the game's time stands there.
        ASSERT_EQ(at.size(), 17u);
        for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], static_cast<std::int64_t>(i + 1) * 15625);
        at.clear();
        mono = 1'015'625;  // one tick later the next tick runs
        stalled.Wake();
        EXPECT_EQ(at, std::vector<std::int64_t>{18 * 15625});
        mono = 1'031'000;  // not yet a whole tick more
        stalled.Wake();
        EXPECT_EQ(at.size(), 1u);
    }
    tk::InstallClock(nullptr);
}

// ---------------------------------------------------------------- Zufall

// Written apart from the toolkit's code: 64-bit arithmetic reduced by hand.
struct ReferenceLcg {
    std::uint64_t seed;
    int Next(int n) {
        seed = (seed * 134775813ull + 1ull) % 4294967296ull;
        return static_cast<int>((seed * static_cast<std::uint64_t>(n)) / 4294967296ull);
    }
};

TEST(Zufall, KnownVectorsAndTheGeneratorRule) {
    tk::SetZufallSeed(0);
    EXPECT_EQ(tk::Zufall(10), 0);
    EXPECT_EQ(tk::Zufall(20), 0);

    // The seed wraps at 2^32: from 0xFFFFFFFF the next seeds are 4160191484
    // and 866343917.
    tk::SetZufallSeed(0xFFFFFFFFu);
    EXPECT_EQ(tk::Zufall(10), 9);
    EXPECT_EQ(tk::ZufallSeed(), 4160191484u);
    EXPECT_EQ(tk::Zufall(20), 4);
    EXPECT_EQ(tk::Zufall(64000), 33249);

    const std::uint32_t seeds[] = {0, 1, 12345, 50'709'123, 86'399'999, 0x80000000u, 0xFFFFFFFFu};
    const int ranges[] = {10, 20, 64000, 64000, 1, 2, 769, 449, 0x7FFFFFFF};
    for (std::uint32_t s : seeds) {
        SCOPED_TRACE(s);
        tk::SetZufallSeed(s);
        ReferenceLcg ref{s};
        for (int n : ranges) {
            const int got = tk::Zufall(n);
            EXPECT_EQ(got, ref.Next(n)) << "n=" << n;
            EXPECT_GE(got, 0);
            EXPECT_LT(got, n);
        }
        EXPECT_EQ(tk::ZufallSeed(), ref.seed);
    }
}

TEST_F(ClockTest, ZufallStartSeedsFromTheUtcTimeOfDayInMilliseconds) {
    struct Case {
        QDateTime set;
        std::int64_t advanceMs;
        std::uint32_t seed;
    };
    const QDate d(2009, 5, 1);
    const Case cases[] = {
        {QDateTime(d, QTime(0, 0, 0, 0), Qt::UTC), 0, 0},
        {QDateTime(d, QTime(14, 5, 9, 321), Qt::UTC), 0, ((14u * 60 + 5) * 60 + 9) * 1000 + 321},
        {QDateTime(d, QTime(23, 59, 59, 999), Qt::UTC), 0, 86'399'999},
        {QDateTime(d, QTime(23, 59, 59, 999), Qt::UTC), 1, 0},
        {QDateTime(d, QTime(10, 0, 0, 0), Qt::UTC), 1500, 36'001'500},
        // A time given in another zone counts by its UTC time of day.
        {QDateTime(d, QTime(1, 0, 0, 5), Qt::OffsetFromUTC, 2 * 3600), 0, 82'800'005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.toString(Qt::ISODateWithMs).toStdString());
        clock.SetDateTime(c.set);
        clock.Advance(c.advanceMs);
        tk::ZufallStart();
        EXPECT_EQ(tk::ZufallSeed(), c.seed);
    }
}

// ---------------------------------------------------------------- canvas

TColor ColorAt(const QImage& img, int x, int y) { return tk::FromQColor(img.pixelColor(x, y)); }

TEST(Canvas, StartsWhiteAndCentresAWideRectangleOutlineOnItsEdges) {
    tk::TImage im;
    im.resize(769, 449);
    EXPECT_FALSE(im.HasCanvas());
    tk::TCanvas& c = im.Canvas();
    ASSERT_EQ(c.Bitmap().size(), QSize(769, 449));
    EXPECT_EQ(c.Pixel(384, 224), tk::clWhite);

    c.SetPenWidth(10);
    c.SetPenColor(tk::clRed);
    c.Rectangle(0, 0, 769, 449);
    for (int x = 0; x <= 3; ++x) EXPECT_EQ(c.Pixel(x, 224), tk::clRed) << "x=" << x;
    for (int x : {6, 7, 100, 384}) EXPECT_EQ(c.Pixel(x, 224), tk::clWhite) << "x=" << x;
    for (int y = 0; y <= 3; ++y) EXPECT_EQ(c.Pixel(384, y), tk::clRed) << "y=" << y;
    EXPECT_EQ(c.Pixel(384, 6), tk::clWhite);
    // The right and bottom edges lie one pixel inside the given corner.
    for (int x = 765; x <= 768; ++x) EXPECT_EQ(c.Pixel(x, 224), tk::clRed) << "x=" << x;
    EXPECT_EQ(c.Pixel(762, 224), tk::clWhite);
    for (int y = 445; y <= 448; ++y) EXPECT_EQ(c.Pixel(384, y), tk::clRed) << "y=" << y;
    EXPECT_EQ(c.Pixel(384, 442), tk::clWhite);

    // Odd pen widths centre on the edge pixels themselves: a 1-pixel outline
    // of (10, 10)-(30, 30) runs along columns 10 and 29.
    struct Thin {
        int pen, redFrom, redTo;
    };
    for (const Thin t : {Thin{1, 10, 10}, Thin{3, 9, 11}}) {
        SCOPED_TRACE(t.pen);
        tk::TImage small;
        small.resize(40, 40);
        tk::TCanvas& s = small.Canvas();
        s.SetPenColor(tk::clRed);
        s.SetPenWidth(t.pen);
        s.Rectangle(10, 10, 30, 30);
        for (int x = t.redFrom - 1; x <= t.redTo + 1; ++x) {
            const bool red = x >= t.redFrom && x <= t.redTo;
            EXPECT_EQ(s.Pixel(x, 20), red ? tk::clRed : tk::clWhite) << "left edge x=" << x;
            EXPECT_EQ(s.Pixel(39 - x, 20), red ? tk::clRed : tk::clWhite) << "right edge x=" << 39 - x;
            EXPECT_EQ(s.Pixel(20, x), red ? tk::clRed : tk::clWhite) << "top edge y=" << x;
        }
    }

    // The image shows its canvas.
    EXPECT_EQ(ColorAt(im.grab().toImage(), 1, 224), tk::clRed);
    EXPECT_EQ(ColorAt(im.grab().toImage(), 384, 224), tk::clWhite);
}

TEST(Canvas, EllipseFillsWhiteOverWhatWasDrawnBefore) {
    tk::TImage im;
    im.resize(769, 449);
    tk::TCanvas& c = im.Canvas();
    c.SetPenColor(tk::clBlack);
    c.SetPenWidth(1);
    c.MoveTo(0, 150);
    c.LineTo(400, 150);
    ASSERT_EQ(c.Pixel(150, 150), tk::clBlack);

    c.SetPenWidth(3);
    c.Ellipse(100, 100, 201, 201);
    EXPECT_EQ(c.Pixel(150, 150), tk::clWhite) << "inside is filled with the white brush";
    EXPECT_EQ(c.Pixel(100, 150), tk::clBlack) << "outline on the left edge";
    EXPECT_EQ(c.Pixel(150, 100), tk::clBlack) << "outline on the top edge";
    EXPECT_EQ(c.Pixel(250, 150), tk::clBlack) << "outside stays as drawn";
}

TEST(Canvas, LineToLeavesItsEndPointAndIsClippedAtTheEdge) {
    tk::TImage im;
    im.resize(769, 449);
    tk::TCanvas& c = im.Canvas();
    c.SetPenColor(tk::clRed);
    c.SetPenWidth(1);

    c.MoveTo(10, 20);
    c.LineTo(30, 20);
    for (int x = 10; x <= 29; ++x) EXPECT_EQ(c.Pixel(x, 20), tk::clRed) << "x=" << x;
    EXPECT_EQ(c.Pixel(30, 20), tk::clWhite);
    EXPECT_EQ(c.Pixel(9, 20), tk::clWhite);
    EXPECT_EQ(c.Pixel(20, 19), tk::clWhite);
    EXPECT_EQ(c.Pixel(20, 21), tk::clWhite);

    c.MoveTo(40, 10);
    c.LineTo(40, 30);
    for (int y = 10; y <= 29; ++y) EXPECT_EQ(c.Pixel(40, y), tk::clRed) << "y=" << y;
    EXPECT_EQ(c.Pixel(40, 30), tk::clWhite);
    EXPECT_EQ(c.Pixel(39, 20), tk::clWhite);
    EXPECT_EQ(c.Pixel(41, 20), tk::clWhite);

    // Lines running off the bitmap are cut at its edge; the pen position
    // follows the end point all the same.
    c.MoveTo(700, 300);
    c.LineTo(2000, 300);
    EXPECT_EQ(c.Pixel(768, 300), tk::clRed);
    c.LineTo(2000, -50);
    c.MoveTo(-100, 400);
    c.LineTo(100, 400);
    EXPECT_EQ(c.Pixel(0, 400), tk::clRed);
    EXPECT_EQ(c.Pixel(99, 400), tk::clRed);
    EXPECT_EQ(c.Pixel(100, 400), tk::clWhite);
}

// ---------------------------------------------------------------- labels

QImage Filled(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(tk::ButtonFace());
    return img;
}

// What an opaque label should show: its text drawn literally.
QImage LiteralText(const QFont& font, QSize size, const QString& text, int flags = 0) {
    QImage img = Filled(size);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(tk::WindowText());
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | flags, text);
    return img;
}

bool HasInk(const QImage& img) {
    const QRgb bg = tk::ButtonFace().rgb();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) return true;
    return false;
}

TEST(Label, CaptionsArePlainTextNeverMarkup) {
    const QFont font = tk::MakeFont(QStringLiteral("Sylfaen"), 16, tk::fsBold);
    const QFontMetrics fm(font);
    for (const char* caption : {"<b>x</b>", "<img src=\"rahmen_a.jpg\">", "&lt;i&gt;", "<i>Anna</i> & Co"}) {
        SCOPED_TRACE(caption);
        tk::TLabel lb;
        lb.SetFont(font);
        lb.SetCaption(QString::fromUtf8(caption));
        const QString shown = tk::StripAccelerators(lb.Caption());
        EXPECT_EQ(lb.Width(), fm.horizontalAdvance(shown));
        EXPECT_EQ(lb.Height(), fm.height());
        const QImage got = lb.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(HasInk(got));
        EXPECT_EQ(got, LiteralText(font, lb.size(), lb.Caption(), Qt::TextShowMnemonic));
    }
}

TEST(Label, AmpersandMarksAnAccessKeyAndDoubledShowsOne) {
    const QFont font = tk::MakeFont(QStringLiteral("Sylfaen"), 16, tk::fsBold);
    const QFontMetrics fm(font);
    struct Case {
        const char* caption;
        const char* shown;
    };
    const Case cases[] = {{"&&", "&"}, {"a&b", "ab"}, {"Tom && Jerry", "Tom & Jerry"}, {"x&", "x"}, {"&&&q", "&q"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(tk::StripAccelerators(QString::fromUtf8(c.caption)), QString::fromUtf8(c.shown));
        tk::TLabel lb;
        lb.SetFont(font);
        lb.SetCaption(QString::fromUtf8(c.caption));
        EXPECT_EQ(lb.Width(), fm.horizontalAdvance(QString::fromUtf8(c.shown)));
    }

    // "&&" paints exactly one ampersand.
    tk::TLabel amp;
    amp.SetFont(font);
    amp.SetCaption(QStringLiteral("&&"));
    EXPECT_EQ(amp.grab().toImage().convertToFormat(QImage::Format_RGB32),
              LiteralText(font, amp.size(), QStringLiteral("&")));

    // "a&b" paints "ab" with the b underlined: the only pixels that differ
    // from a plain "ab" lie under the b, below the baseline.
    tk::TLabel ab;
    ab.SetFont(font);
    ab.SetCaption(QStringLiteral("a&b"));
    const QImage got = ab.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage plain = LiteralText(font, ab.size(), QStringLiteral("ab"));
    int differing = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != plain.pixel(x, y)) {
                ++differing;
                EXPECT_GE(x, fm.horizontalAdvance(QStringLiteral("a")) - 1) << "at " << x << "," << y;
                EXPECT_GE(y, fm.ascent() - 1) << "at " << x << "," << y;
            }
    EXPECT_GT(differing, 0) << "the b is underlined";
}

// ---------------------------------------------------------------- progress bar

TEST(ProgressBar, PositionIsKeptWithinRange) {
    tk::TProgressBar pb;
    EXPECT_EQ(pb.Min(), 0);
    EXPECT_EQ(pb.Max(), 100);
    struct Case {
        int set, got;
    };
    for (const Case c : {Case{40, 40}, Case{150, 100}, Case{100, 100}, Case{-5, 0}, Case{0, 0}, Case{101, 100}}) {
        pb.SetPosition(c.set);
        EXPECT_EQ(pb.Position(), c.got) << "set " << c.set;
    }
    pb.setRange(10, 20);
    pb.SetPosition(5);
    EXPECT_EQ(pb.Position(), 10);
    pb.SetPosition(25);
    EXPECT_EQ(pb.Position(), 20);
}

// ---------------------------------------------------------------- shapes

TEST(Shape, OutlineLiesInsideTheBounds) {
    struct Probe {
        int x, y;
        TColor want;
        int tol = 0;
    };
    // The circle's edge is smoothed: its outermost pixels are partly
    // covered, so the outline there is only mostly black.
    constexpr int edge = 80;
    struct Case {
        const char* what;
        int w, h;
        tk::TShapeType shape;
        TColor brush, pen;
        int penWidth;
        std::vector<Probe> probes;
    };
    constexpr TColor bg = 0x00FF00FF;  // magenta around the shape
    const Case cases[] = {
        {"ball",
         25,
         25,
         tk::stEllipse,
         tk::clSkyBlue,
         tk::clBlack,
         1,
         {{12, 12, tk::clSkyBlue},
          {12, 0, tk::clBlack, edge},
          {0, 12, tk::clBlack, edge},
          {24, 12, tk::clBlack, edge},
          {12, 24, tk::clBlack, edge},
          {12, 3, tk::clSkyBlue},
          {0, 0, bg},
          {24, 24, bg},
          {12, -1, bg},
          {25, 12, bg}}},
        {"bat",
         33,
         105,
         tk::stRectangle,
         tk::clMoneyGreen,
         tk::clTeal,
         2,
         {{0, 50, tk::clTeal},
          {1, 50, tk::clTeal},
          {2, 50, tk::clMoneyGreen},
          {31, 50, tk::clTeal},
          {32, 50, tk::clTeal},
          {30, 50, tk::clMoneyGreen},
          {16, 0, tk::clTeal},
          {16, 1, tk::clTeal},
          {16, 2, tk::clMoneyGreen},
          {16, 104, tk::clTeal},
          {16, 103, tk::clTeal},
          {16, 102, tk::clMoneyGreen},
          {0, 0, tk::clTeal},
          {32, 104, tk::clTeal},
          {-1, 50, bg},
          {33, 50, bg}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        host.resize(c.w + 20, c.h + 20);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, tk::ToQColor(bg));
        host.setPalette(pal);
        host.setAutoFillBackground(true);
        auto* s = new tk::TShape(&host);
        s->SetBounds(10, 10, c.w, c.h);
        s->SetShape(c.shape);
        s->SetBrushColor(c.brush);
        s->SetPenColor(c.pen);
        s->SetPenWidth(c.penWidth);
        const QImage img = host.grab().toImage();
        for (const Probe& p : c.probes) {
            const QColor got = img.pixelColor(10 + p.x, 10 + p.y);
            const QColor want = tk::ToQColor(p.want);
            const int tol = p.tol;
            EXPECT_LE(std::abs(got.red() - want.red()), tol) << "at " << p.x << "," << p.y;
            EXPECT_LE(std::abs(got.green() - want.green()), tol) << "at " << p.x << "," << p.y;
            EXPECT_LE(std::abs(got.blue() - want.blue()), tol) << "at " << p.x << "," << p.y;
        }
    }
}

// ---------------------------------------------------------------- JPEG

QByteArray FramePictureBytes() {
    QFile f(QStringLiteral(":/pictures/rahmen_a.jpg"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

TEST(Jpeg, GoodPictureDecodesAndBrokenOnesGiveANullImage) {
    const QByteArray good = FramePictureBytes();
    ASSERT_GT(good.size(), 1000);
    const QImage ok = tk::DecodeJpeg(good);
    EXPECT_EQ(ok.size(), QSize(177, 73));
    EXPECT_EQ(tk::LoadJpeg(QStringLiteral(":/pictures/rahmen_a.jpg")).size(), QSize(177, 73));

    QByteArray flipped = good;
    for (qsizetype i = good.size() / 2; i < good.size() / 2 + 64; ++i) flipped[i] = static_cast<char>(~flipped[i]);
    QByteArray badHeader = good;
    for (qsizetype i = 2; i < 40; ++i) badHeader[i] = static_cast<char>(~badHeader[i]);

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case broken[] = {
        {"empty", {}},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n not really")},
        {"cut inside the header", good.left(60)},
        {"cut in half", good.left(good.size() / 2)},
        {"last bytes missing", good.left(good.size() - 16)},
        {"scan data flipped", flipped},
        {"header flipped", badHeader},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(tk::DecodeJpeg(c.bytes).isNull());
    }
    EXPECT_TRUE(tk::LoadJpeg(QStringLiteral(":/pictures/no_such_picture.jpg")).isNull());
}

// ---------------------------------------------------------------- beep

TEST(Beep, GoesToTheInstalledSinkAndNowhereElse) {
    tk::InstallBeepSink(nullptr);
    tk::Beep();  // no sink: silently nothing

    tk::CountingBeep counter;
    tk::InstallBeepSink(&counter);
    for (int i = 0; i < 100; ++i) tk::Beep();
    EXPECT_EQ(counter.count, 100);

    // The desktop sound has no device here: a burst of 100 must come back
    // at once (a blocking call would hang this test) and the worker must end.
    {
        tk::DesktopBeep desktop;
        tk::InstallBeepSink(&desktop);
        for (int i = 0; i < 100; ++i) tk::Beep();
        tk::InstallBeepSink(nullptr);
    }
    tk::Beep();
    EXPECT_EQ(counter.count, 100);
}

// A sound server that is gone for the first three tries, then back, and the
// beeps asked of it at these times: whether each plays, and how many tries
// the server has seen by then.
struct RetryStep {
    std::chrono::milliseconds at;
    bool played;
    int tries;
};
using namespace std::chrono_literals;
constexpr RetryStep kRetrySteps[] = {
    {0ms, false, 1},                         // fails
    {400ms, false, 1},                       // too soon: not even tried
    {999ms, false, 1},                       // still too soon
    {1000ms, false, 2},                      // tried again, fails
    {1500ms, false, 2}, {2100ms, false, 3},  // fails a last time
    {3100ms, true, 4},                       // the server is back
    {3101ms, true, 5},                       // and every beep plays again at once
    {3102ms, true, 6},
};
constexpr int kFailingTries = 3;
const auto kRetryStart = tk::RetryingPlayer::Clock::time_point{} + 1h;

TEST(Beep, AFailedSoundIsTriedAgainAtMostOnceASecond) {
    struct FlakySink final : tk::SoundPlayer {
        int tries = 0;
        bool Play() override { return ++tries > kFailingTries; }
    } sink;
    tk::RetryingPlayer player(sink);
    for (const RetryStep& s : kRetrySteps) {
        SCOPED_TRACE(testing::Message() << s.at.count() << " ms");
        EXPECT_EQ(player.Beep(kRetryStart + s.at), s.played);
        EXPECT_EQ(sink.tries, s.tries);
    }
}

TEST(Beep, TheDesktopBeepTriesAFailedSoundAgainAtMostOnceASecond) {
    // The program's own beep with its sound server and its clock replaced.
    // Its worker reads the clock once for every beep it takes on, so each
    // beep is given its time and taken on before the next is asked for; by
    // then the one before has been tried or skipped.
    struct Shared {
        std::mutex mutex;
        std::condition_variable takenOn;
        int beeps = 0;  // taken on by the worker so far
        std::chrono::milliseconds at{};
        std::vector<int> tried;  // the beep each try of the server belonged to
    };
    auto shared = std::make_shared<Shared>();
    struct FlakyServer final : tk::SoundPlayer {
        explicit FlakyServer(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
        bool Play() override {
            std::lock_guard lock(shared->mutex);
            shared->tried.push_back(shared->beeps);
            return int(shared->tried.size()) > kFailingTries;
        }
        std::shared_ptr<Shared> shared;
    };
    std::vector<int> expected;
    {
        tk::DesktopBeep beep(std::make_unique<FlakyServer>(shared), [shared] {
            std::lock_guard lock(shared->mutex);
            ++shared->beeps;
            shared->takenOn.notify_all();
            return kRetryStart + shared->at;
        });
        int triesBefore = 0;
        for (int n = 1; const RetryStep& s : kRetrySteps) {
            {
                std::lock_guard lock(shared->mutex);
                shared->at = s.at;
            }
            beep.Beep();
            std::unique_lock lock(shared->mutex);
            // Not a timing: a bound so a beep that is never taken on fails instead of hanging.
            ASSERT_TRUE(shared->takenOn.wait_for(lock, 10s, [&] { return shared->beeps == n; })) << "beep " << n;
            if (s.tries > triesBefore) expected.push_back(n);
            triesBefore = s.tries;
            ++n;
        }
    }  // the worker ends once the last beep is tried
    EXPECT_EQ(shared->tried, expected);
}

// ---------------------------------------------------------------- keys

// Where a window goes on a screen's available part: left where it fits,
// moved in as little as it takes, and made smaller only where the area is
// smaller, never below its least size, its top left kept on the screen.
TEST(FitInto, AWindowGoesWhereItFitsWhole) {
    const QRect desktop(0, 0, 1280, 1024);
    const QRect small(0, 0, 1024, 600);
    const QRect belowPanel(0, 27, 1024, 573);
    const QRect right(1280, 0, 1024, 768);  // a second screen beside the first
    const QSize least(750, 530);
    const struct {
        const char* what;
        QRect frame, area, fitted;
    } cases[] = {
        {"fits at its place", {150, 50, 780, 640}, desktop, {150, 50, 780, 640}},
        {"fits exactly", {0, 0, 1280, 1024}, desktop, {0, 0, 1280, 1024}},
        {"too low on a small screen", {150, 50, 780, 560}, small, {150, 40, 780, 560}},
        {"too tall for a small screen", {150, 50, 780, 640}, small, {150, 0, 780, 600}},
        {"too tall, under a panel", {150, 50, 780, 640}, belowPanel, {150, 27, 780, 573}},
        {"too wide and tall for the least", {150, 50, 780, 640}, {0, 0, 700, 500}, {0, 0, 750, 530}},
        {"out on the right", {1200, 50, 780, 640}, desktop, {500, 50, 780, 640}},
        {"above and left of the screen", {-40, -10, 780, 640}, desktop, {0, 0, 780, 640}},
        {"on the second screen", {1300, 100, 780, 640}, right, {1300, 100, 780, 640}},
        {"past the second screen", {2000, 100, 780, 640}, right, {1524, 100, 780, 640}},
    };
    for (const auto& c : cases) EXPECT_EQ(tk::FitInto(c.frame, c.area, least), c.fitted) << c.what;
}

TEST(Keys, VirtualKeyCodes) {
    struct Case {
        int qt;
        Qt::KeyboardModifiers mods;
        tk::Word vk;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
    const Case cases[] = {
        {Qt::Key_W, none, 87},
        {Qt::Key_S, none, 83},
        {Qt::Key_P, none, 80},
        {Qt::Key_A, none, 65},
        {Qt::Key_Up, none, 38},
        {Qt::Key_Down, none, 40},
        {Qt::Key_Escape, none, 27},
        {Qt::Key_Return, none, 13},
        {Qt::Key_Enter, pad, 13},
        {Qt::Key_0, none, 48},
        {Qt::Key_F1, none, 0x70},
        {Qt::Key_F12, none, 0x7B},
        {Qt::Key_Space, none, 32},
        // A key, not a character: Shift+1 is the 1 key, ä and ß their own keys.
        {Qt::Key_Exclam, none, '1'},
        {Qt::Key_Adiaeresis, none, 0xDE},
        {Qt::Key_ssharp, none, 0xDB},
        {Qt::Key_Comma, none, 0xBC},
        {Qt::Key_Plus, none, 0xBB},
        {Qt::Key_NumberSign, none, 0xBF},
        // The number block has codes of its own; without Num Lock it sends
        // the cursor keys, which must still move the bats.
        {Qt::Key_7, pad, 0x67},
        {Qt::Key_Plus, pad, 0x6B},
        {Qt::Key_Up, pad, 38},
        {Qt::Key_NumLock, none, 144},
        {Qt::Key_Menu, none, 93},
        // Keys no table knows still arrive, with a code no game key has.
        {Qt::Key_unknown, none, tk::VK_OTHER},
        {Qt::Key_copyright, none, tk::VK_OTHER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tk::VirtualKey(c.qt, c.mods), c.vk) << "Qt key 0x" << std::hex << c.qt << " mods " << c.mods.toInt();

    EXPECT_EQ(tk::ShiftState(Qt::ControlModifier | Qt::AltModifier), tk::ssCtrl | tk::ssAlt);
    EXPECT_EQ(tk::ShiftState(Qt::NoModifier, Qt::LeftButton | Qt::RightButton), tk::ssLeft | tk::ssRight);
    EXPECT_EQ(tk::ShiftState(Qt::ShiftModifier, Qt::MiddleButton), tk::ssShift | tk::ssMiddle);
}

}  // namespace
