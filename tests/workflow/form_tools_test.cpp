// The clock text, the progress scale and the dialog-unit mapping of the form.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "workflow/FormTools.h"

TEST(FormatElapsed, ShowsHoursMinutesSecondsWithLeadingZeros) {
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},    {9, "00:00:09"},    {59, "00:00:59"},    {61, "00:01:01"},     {600, "00:10:00"},
        {3599, "00:59:59"}, {3600, "01:00:00"}, {36000, "10:00:00"}, {359999, "99:59:59"}, {360000, "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.seconds).toStdString(), c.text) << c.seconds;
}

struct TwoPasses {
    const char* name;
    std::int64_t first, second;  // chunks of pass 1 and pass 2
};

class ProgressOverBothPasses : public ::testing::TestWithParam<TwoPasses> {};

// Pass 1 fills the bar to its share, pass 2 the rest: the bar never goes
// back, never waits full, and is full exactly when the last chunk is read.
TEST_P(ProgressOverBothPasses, OneBarFromEmptyToFull) {
    const TwoPasses& c = GetParam();
    CProgressScale scale;
    EXPECT_EQ(scale.BarValue(), 0);
    scale.SetRange(c.first);
    EXPECT_EQ(scale.BarValue(), 0);
    int last = 0;
    const auto walk = [&](std::int64_t chunks, int end) {
        for (std::int64_t i = 0; i < chunks; ++i) {
            scale.Step();
            ASSERT_GE(scale.BarValue(), last) << "step " << i;
            if (i + 1 < chunks) {
                ASSERT_LT(scale.BarValue(), end) << "step " << i;
            }
            last = scale.BarValue();
        }
        EXPECT_EQ(scale.BarValue(), end);
        scale.Step();  // a step too many stays at the pass's end
        EXPECT_EQ(scale.BarValue(), end);
    };
    walk(c.first, CProgressScale::kFirstPassShare);
    scale.SetRange(c.second);
    EXPECT_EQ(scale.BarValue(), CProgressScale::kFirstPassShare);
    walk(c.second, CProgressScale::kBarMaximum);
    EXPECT_EQ(scale.BarMaximum(), CProgressScale::kBarMaximum);
    scale.Reset();
    EXPECT_EQ(scale.BarValue(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgressOverBothPasses,
                         ::testing::Values(TwoPasses{"OneChunkEach", 1, 1}, TwoPasses{"SecondPassLonger", 10, 20},
                                           TwoPasses{"SecondPassShorter", 100, 1},
                                           // Past the classic 16-bit range of the control.
                                           TwoPasses{"BeyondSixteenBits", 100000, 65536},
                                           TwoPasses{"HugeInput", 3000000, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressScale, SecondPassStartsAtTheFirstPassShareWhereverTheFirstStopped) {
    CProgressScale scale;
    scale.SetRange(10);
    for (int i = 0; i < 4; ++i) scale.Step();
    EXPECT_EQ(scale.BarValue(), CProgressScale::kFirstPassShare * 4 / 10);
    // The engine steps once per look, so a pass may end short of its count.
    scale.SetRange(8);
    EXPECT_EQ(scale.BarValue(), CProgressScale::kFirstPassShare);
    scale.Step();
    EXPECT_EQ(scale.BarValue(), CProgressScale::kFirstPassShare + (1000 - CProgressScale::kFirstPassShare) / 8);
    scale.SetRange(0);  // never an empty range
    scale.Step();
    EXPECT_EQ(scale.BarValue(), CProgressScale::kBarMaximum);
}

TEST(DialogUnits, MapsTemplateRectanglesLikeTheClassicFont) {
    const DialogUnits units(6, 13);  // an 8-point form font at 96 dpi
    const struct {
        QRect dialog;
        QRect pixels;
    } cases[] = {
        {QRect(0, 0, 398, 306), QRect(0, 0, 597, 497)},
        {QRect(37, 41, 125, 46), QRect(56, 67, 188, 75)},
        {QRect(17, 211, 365, 46), QRect(26, 343, 548, 75)},
        {QRect(7, 7, 384, 268), QRect(11, 11, 576, 436)},
    };
    for (const auto& c : cases) EXPECT_EQ(units.Rect(c.dialog), c.pixels) << c.dialog.x() << "," << c.dialog.y();
}

TEST(KerviaMessage, HasTheProgramCaptionAndAnOkButtonOnly) {
    QString caption, text;
    QList<QMessageBox::StandardButton> buttons;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons()) buttons << box->standardButton(b);
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(10);
    ShowKerviaMessage(nullptr, QStringLiteral("失败打开: a.plt."));
    EXPECT_EQ(caption, QStringLiteral("Kervia"));
    EXPECT_EQ(text, QStringLiteral("失败打开: a.plt."));
    EXPECT_EQ(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}
