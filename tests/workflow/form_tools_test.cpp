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
        {0, "00:00:00"},     {9, "00:00:09"},        {59, "00:00:59"},     {61, "00:01:01"},
        {600, "00:10:00"},   {3599, "00:59:59"},     {3600, "01:00:00"},   {36000, "10:00:00"},
        {359999, "99:59:59"}, {360000, "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(ProgressScale, RunsFromEmptyToFullForAnyChunkCount) {
    for (const std::int64_t chunks : {std::int64_t{1}, std::int64_t{2}, std::int64_t{65535}, std::int64_t{65536},
                                      std::int64_t{100000}, std::int64_t{3000000}}) {
        CProgressScale scale;
        scale.SetRange(chunks);
        EXPECT_EQ(scale.BarValue(), 0) << chunks;
        EXPECT_LE(scale.BarMaximum(), CProgressScale::kBarLimit) << chunks;
        int last = 0;
        for (std::int64_t i = 0; i < chunks; ++i) {
            scale.Step();
            ASSERT_GE(scale.BarValue(), last) << chunks << " step " << i;
            last = scale.BarValue();
        }
        EXPECT_EQ(scale.BarValue(), scale.BarMaximum()) << chunks;
        scale.Step();  // a step too many stays at the end
        EXPECT_EQ(scale.BarValue(), scale.BarMaximum()) << chunks;
        scale.Reset();
        EXPECT_EQ(scale.BarValue(), 0) << chunks;
    }
}

TEST(ProgressScale, SecondPassStepsOnFromWhereTheFirstLeftTheBar) {
    CProgressScale scale;
    EXPECT_EQ(scale.BarMaximum(), 100);  // a fresh bar
    scale.SetRange(10);
    for (int i = 0; i < 4; ++i) scale.Step();
    scale.SetRange(8);
    EXPECT_EQ(scale.BarMaximum(), 8);
    EXPECT_EQ(scale.BarValue(), 4);
    scale.SetRange(2);  // a shorter range clamps the position
    EXPECT_EQ(scale.BarValue(), 2);
    scale.SetRange(0);  // never an empty range
    EXPECT_EQ(scale.BarMaximum(), 1);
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
