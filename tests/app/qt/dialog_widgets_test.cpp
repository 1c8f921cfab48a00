// The pieces under the main window: dialog-unit conversion, the icon and
// the About box, run as real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/qt/about_box.h"
#include "app/qt/dialog_units.h"
#include "app/qt/kestrel_icon.h"
#include "tests/app/qt/glyph_check.h"
#include "tests/app/qt/qt_test_support.h"

namespace kestrel::qt {
namespace {

// to_pixels scales x values by base.x / 4 and y values by base.y / 8, rounding halves away from
// zero: with base 7 by 13, 311 * 7 / 4 = 544.25 gives 544 and 130 * 13 / 8 = 211.25 gives 211.
TEST(DialogUnitsTest, ConvertsEachFieldWithWindowsRounding) {
  const DialogBaseUnits base{7, 13};
  struct Case {
    QRect units;
    QRect pixels;
  };
  const Case cases[] = {
      {QRect(0, 0, 311, 130), QRect(0, 0, 544, 211)},     // the main dialog
      {QRect(7, 16, 56, 8), QRect(12, 26, 98, 13)},       // a label: 12.25 and 98 exactly
      {QRect(259, 69, 50, 14), QRect(453, 112, 88, 23)},  // 453.25, 112.125, 87.5 up
      {QRect(2, 4, 2, 4), QRect(4, 7, 4, 7)},             // halves round away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_pixels(c.units, base), c.pixels) << c.units.x() << "," << c.units.y();
  }
  // Sizes follow the same rule: 170 * 7 / 4 = 297.5 rounds up to 298, and 62 * 13 / 8 = 100.75
  // rounds to 101.
  EXPECT_EQ(to_pixels(QSize(170, 62), base), QSize(298, 101));
}

// Font metrics differ between machines, so only a range is required, with the exact 7 by 13
// checked where DejaVu Sans was the face actually chosen.
TEST(DialogUnitsTest, ShellDialogFontGivesWindowsLikeBaseUnits) {
  const QFont font = dialog_font(QStringLiteral("MS Shell Dlg"), 8);
  const DialogBaseUnits base = base_units_of(font);
  // Any sans-serif face at 8 pt lands near the Windows figures (6 x 13).
  EXPECT_GE(base.x, 5);
  EXPECT_LE(base.x, 8);
  EXPECT_GE(base.y, 11);
  EXPECT_LE(base.y, 15);
  if (QFontInfo(font).family() == QStringLiteral("DejaVu Sans")) {
    EXPECT_EQ(base.x, 7);
    EXPECT_EQ(base.y, 13);
  }
}

// At each size the corner must be fully transparent, the centre fully opaque, and the centre
// colour different from a point an eighth of the way in from the left, so the art is not one flat
// fill.
TEST(KestrelIconTest, DrawsOpaqueArtWithTransparentCorners) {
  for (int size : {16, 32, 256}) {
    const QImage image = kestrel_icon_image(size);
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    EXPECT_NE(image.pixel(size / 2, size / 2), image.pixel(size / 8, size / 2)) << size;
  }
  EXPECT_FALSE(kestrel_icon().isNull());
}

TEST(AboutBoxTest, ShowsTitleTextsAndClosesOnOk) {
  // The answerer runs this check on the About box while it is open modally; clicking OK at the end
  // closes it so that show_about_box returns.
  testing::ModalAnswerer answerer([](QDialog& box) {
    auto* ok = qobject_cast<QPushButton*>(box.findChild<QWidget*>(QStringLiteral("1")));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    bool has_icon = false;
    for (QLabel* label : box.findChildren<QLabel*>()) {
      has_icon = has_icon || !label->pixmap().isNull();
    }
    EXPECT_TRUE(has_icon);
    const QImage shot = box.grab().toImage();
    // At least 10 distinct glyph shapes in the screenshot show that real letters were drawn rather
    // than empty boxes.
    shot.save(QStringLiteral(KESTREL_SCREENSHOT_DIR "/kestrel_about_box.png"));
    const testing::GlyphCount glyphs = testing::count_glyphs(shot, shot.rect());
    EXPECT_GE(glyphs.distinct, 10);
    ok->click();
  });
  // show_about_box blocks until OK is clicked; seen() then holds the one box's title and texts.
  show_about_box(nullptr);
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("About PX9306 FWUpdate"));
  EXPECT_TRUE(answerer.seen()[0].texts.contains(QStringLiteral("PX9306 FWUpdate, Version 1.0")));
  // The program's own version, as the caption and --version give it.
  EXPECT_TRUE(answerer.seen()[0].texts.contains(QStringLiteral("Kestrel 1.0.0, (C) 2014")));
}

// A real caption must give many runs of several shapes, while twelve identical drawn boxes must
// give twelve runs of a single shape.
TEST(GlyphCheckTest, TellsLettersFromBoxes) {
  QLabel label(QStringLiteral("Current Version:"));
  label.setFont(dialog_font(QStringLiteral("MS Shell Dlg"), 8));
  label.adjustSize();
  const QImage text = label.grab().toImage();
  const testing::GlyphCount letters = testing::count_glyphs(text, text.rect());
  EXPECT_GE(letters.runs, 10);
  EXPECT_GE(letters.distinct, 8);

  QImage boxes(120, 16, QImage::Format_RGB32);
  boxes.fill(Qt::white);
  QPainter painter(&boxes);
  // Boxes start every 9 pixels from x = 2 to 101, which makes 12 boxes, each separated from the
  // next by blank columns so that each forms its own run.
  for (int x = 2; x < 110; x += 9) {
    painter.drawRect(x, 3, 6, 9);
  }
  painter.end();
  const testing::GlyphCount tofu = testing::count_glyphs(boxes, boxes.rect());
  EXPECT_EQ(tofu.runs, 12);
  EXPECT_EQ(tofu.distinct, 1);
}

}  // namespace
}  // namespace kestrel::qt
