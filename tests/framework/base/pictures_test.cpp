/*
 * Tests loading, scaling and saving of pictures with images computed on the spot. Saved files are
 * measured with ImageMagick's identify, so size, format and JPEG quality are not judged by the
 * library that wrote them; those tests are skipped where the tool is missing. The smooth resize,
 * the rectangle texts and the 8-bit colours are compared with values worked out by hand.
 */
#include "framework/base/pictures.h"

#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QImageWriter>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        // Red runs from 0 to 255 across and green from 0 to 255 down: at width 40 the last column
        // gives 39 * 255 / 39 = 255. std::max keeps a side of 1 pixel from dividing by zero.
        for (int x = 0; x < w; ++x)
            image.setPixelColor(
                x, y, QColor(x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1), 90));
    }
    return image;
}

void save(const QImage &image, const QString &name, const char *format)
{
    // The format is passed apart from the name, so a file can be written whose extension does not
    // fit its content.
    QImageWriter writer(name, format);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// identify's width, height, format and quality of a written picture.
QString identify(const QString &file)
{
    return QString::fromUtf8(processOutput(u"identify"_s, {u"-format"_s, u"%w %h %m %Q"_s, file}))
        .trimmed();
}

bool haveIdentify()
{
    return !QStandardPaths::findExecutable(u"identify"_s).isEmpty();
}

} // namespace

TEST(Pictures, LoadsByExtensionAndAnswersFalseOnBadInput)
{
    ScratchDir dir;
    const QImage source = gradient(40, 30);
    save(source, dir.filePath(u"a.JpEg"_s), "jpeg");
    save(source, dir.filePath(u"b.png"_s), "png");
    save(source, dir.filePath(u"c.bmp"_s), "bmp");
    save(source, dir.filePath(u"d.TIF"_s), "tiff");
    save(source, dir.filePath(u"e.gif"_s), "png"); // a PNG named .gif does not load as GIF
    save(source, dir.filePath(u"f.webp"_s), "png");
    // The first bytes are those of a real JPEG, so the file is recognised and has to fail while it
    // is being decoded.
    writeFile(dir.filePath(u"broken.jpg"_s), "\xFF\xD8\xFF\xE0 not a whole JPEG");

    struct Case
    {
        QString name;
        bool loads;
    };
    const Case cases[] = {
        {u"a.JpEg"_s, true},       {u"b.png"_s, true},       {u"c.bmp"_s, true},
        {u"d.TIF"_s, true},        {u"e.gif"_s, false},      {u"f.webp"_s, false},
        {u"missing.png"_s, false}, {u"broken.jpg"_s, false},
    };
    for (const Case &c : cases) {
        QImage image;
        EXPECT_EQ(LoadPictureToBitmap(&image, dir.filePath(c.name)), c.loads)
            << c.name.toStdString();
        if (c.loads) {
            EXPECT_EQ(image.size(), QSize(40, 30)) << c.name.toStdString();
        }
    }
    EXPECT_FALSE(LoadPictureToBitmap(nullptr, dir.filePath(u"b.png"_s)));
    QImage image;
    // A name of blanks only counts as no file.
    EXPECT_FALSE(LoadPictureToBitmap(&image, u"   "_s));
}

TEST(Pictures, SavedSizesFollowAspectRules)
{
    if (!haveIdentify())
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    ScratchDir dir;
    const QImage source = gradient(400, 200);
    struct Case
    {
        int width, height;
        bool keepAspect;
        QString expected;
    };
    // The source is 2:1. Width 100 gives height 50; in a box of 100 x 20 that is too high, so the
    // height decides and the width becomes 20 * 400 / 200 = 40. A side of 0 is derived from the
    // other one even without keepAspect, so 0 x 100 gives 200 x 100, and 0 x 0 keeps the size.
    const Case cases[] = {
        {100, 100, true, u"100 50"_s}, {100, 100, false, u"100 100"_s},
        {0, 100, false, u"200 100"_s}, {100, 0, true, u"100 50"_s},
        {100, 20, true, u"40 20"_s},   {0, 0, true, u"400 200"_s},
    };
    for (const Case &c : cases) {
        // The numbers in the name give each case its own file; the two 100 x 100 cases differ only
        // in the last one.
        const QString file =
            dir.filePath(u"out-%1-%2-%3.png"_s.arg(c.width).arg(c.height).arg(c.keepAspect));
        ASSERT_TRUE(
            SaveBitmapResized(&source, file, u"jpg"_s, c.width, c.height, 75, c.keepAspect));
        // The name takes the JPEG extension.
        const QString written = file.chopped(3) + u"jpg"_s;
        EXPECT_EQ(identify(written), c.expected + u" JPEG 75"_s) << written.toStdString();
    }
}

TEST(Pictures, ResizeFileWritesJpegQualityOrBmpIntoNewFolder)
{
    if (!haveIdentify())
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    ScratchDir dir;
    save(gradient(300, 300), dir.filePath(u"in.png"_s), "png");
    // Height 0 follows from the square source, so width 64 gives 64 x 64. The two missing folders
    // have to be created, and the extension changes from png to jpg.
    ASSERT_TRUE(ResizePictureFile(dir.filePath(u"in.png"_s), 64, 0, 42, u"JPG"_s,
                                  dir.filePath(u"sub/deeper/out.png"_s), true));
    EXPECT_EQ(identify(dir.filePath(u"sub/deeper/out.jpg"_s)), u"64 64 JPEG 42"_s);
    // With no target name the result goes beside the source as in.bmp. The aspect is not kept, so
    // the square picture becomes 10 x 20.
    ASSERT_TRUE(ResizePictureFile(dir.filePath(u"in.png"_s), 10, 20, 0, u"BMP"_s, {}, false));
    // Only the start is compared, as the quality identify prints for a BMP does not matter here.
    EXPECT_TRUE(identify(dir.filePath(u"in.bmp"_s)).startsWith(u"10 20 BMP"_s));
    EXPECT_FALSE(ResizePictureFile(dir.filePath(u"none.png"_s), 10, 10, 50, u"JPG"_s, {}, true));
    EXPECT_FALSE(SaveBitmapResized(nullptr, dir.filePath(u"x.jpg"_s), u"JPG"_s, 1, 1, 50, true));
    // An image without pixels is refused like a null pointer.
    const QImage empty;
    EXPECT_FALSE(SaveBitmapResized(&empty, dir.filePath(u"x.jpg"_s), u"JPG"_s, 1, 1, 50, true));
}

TEST(Pictures, SmoothResizeInterpolatesBilinearly)
{
    // One row 0 .. 200: the steps are (2 - 1) * 65536 / 5; the weights give the
    // fixed-point ramp.
    QImage source(2, 1, QImage::Format_RGB888);
    source.setPixelColor(0, 0, QColor(0, 0, 0));
    source.setPixelColor(1, 0, QColor(200, 100, 50));
    QImage dest(5, 1, QImage::Format_RGB888);
    ResizeBitmapSmooth(source, dest);
    ASSERT_EQ(dest.size(), QSize(5, 1));
    EXPECT_EQ(dest.format(), QImage::Format_RGB888);
    // The step is 65536 / 5 = 13107. Pixel 1 gives 13107 * 200 / 65536 = 39.99, cut to 39, and
    // pixel 4 gives 52428 * 200 / 65536 = 159.99, cut to 159. The last pixel therefore never
    // reaches the 200 of the source.
    const int expectedRed[] = {0, 39, 79, 119, 159};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(dest.pixelColor(x, 0).red(), expectedRed[x]) << x;

    // With equal sizes the pixels come over unchanged, and the target takes the source's format in
    // place of its own RGB32.
    QImage same(2, 1, QImage::Format_RGB32);
    ResizeBitmapSmooth(source, same);
    EXPECT_EQ(same.pixelColor(1, 0), QColor(200, 100, 50));
    EXPECT_EQ(same.format(), QImage::Format_RGB888);
}

TEST(Pictures, RectanglesAndEightBitColours)
{
    TRect rect;
    // Pieces missing from the first text are taken from the same place in the second: the empty
    // second piece becomes 8 and the absent fourth becomes 6.
    TextToRect(u"1,,3"_s, u"9,8,7,6"_s, rect);
    EXPECT_EQ(rect.Left, 1);
    EXPECT_EQ(rect.Top, 8);
    EXPECT_EQ(rect.Right, 3);
    EXPECT_EQ(rect.Bottom, 6);
    // A piece that is no number, with no default to replace it, gives 0.
    TextToRect(u"x"_s, {}, rect);
    EXPECT_EQ(rect.Left + rect.Top + rect.Right + rect.Bottom, 0);
    // Right is less than Left: 4 - 10 = -6, and passing true gives the absolute value. The height
    // is 5 - 20 = -15, so 15.
    const TRect r{10, 20, 4, 5};
    EXPECT_EQ(RectWidth(r), -6);
    EXPECT_EQ(RectWidth(r, true), 6);
    EXPECT_EQ(RectHeight(r, true), 15);

    EXPECT_EQ(Color8ToRGB(255), MakeRGBColor(255, 255, 255));
    EXPECT_EQ(Color8ToRGB(0), MakeRGBColor(0, 0, 0));
    // From the top, the bit pairs are a shared brightness, red, green and blue. A colour pair
    // counts 64 and the shared pair 21 per step: red 2 * 64 + 21 = 149, green 64 + 21 = 85, blue 0
    // + 21 = 21. With all bits set this gives 192 + 63 = 255.
    EXPECT_EQ(Color8ToRGB(0b01'10'01'00), MakeRGBColor(149, 85, 21));
}
