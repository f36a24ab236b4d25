/*
 * Loads pictures into QImage, scales them and saves them as JPEG or BMP, with small helpers for
 * rectangles and packed colours. ResizePictureFile chains the main steps: LoadPictureToBitmap
 * reads the file, then SaveBitmapResized works out the target size, has ResizeBitmapSmooth scale
 * the pixels and writes the result. Scaling works on three bytes per pixel, so pictures are
 * converted to RGB888 first and transparency is not kept.
 */
#include "framework/base/pictures.h"

#include "framework/base/appfolders.h"
#include "framework/base/fileutils.h"
#include "framework/text/pieces.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The reader's format for an extension; empty for one that is not loaded.
QByteArray formatOf(QStringView FileName)
{
    // The extension comes with its dot, which mid(1) drops.
    const QString ext = ExtractFileExt(FileName).mid(1).toLower();
    if (ext == u"bmp")
        return "bmp";
    if (ext == u"jpg" || ext == u"jpeg")
        return "jpeg";
    if (ext == u"gif")
        return "gif";
    if (ext == u"png")
        return "png";
    if (ext == u"tif" || ext == u"tiff")
        return "tiff";
    return {};
}

// Gives a * b / c rounded to the nearest whole number: width 100 for a 640 x 480 picture gives
// height 100 * 480 / 640 = 75. c must not be 0.
int scaled(int64_t a, int64_t b, int64_t c)
{
    return int(std::nearbyint(double(a) * double(b) / double(c)));
}

} // namespace

// Bitmap is assigned only after a complete read, so a failure leaves the caller's picture as it
// was.
bool LoadPictureToBitmap(QImage *Bitmap, QStringView FileName)
{
    const QString name = FileName.trimmed().toString();
    if (name.isEmpty() || !Bitmap || !RegularFileExists(name))
        return false;
    const QByteArray format = formatOf(name);
    if (format.isEmpty())
        return false;
    try {
        QFile file;
        if (!openFileForReading(file, name))
            return false;
        QImageReader reader(&file, format);
        // An orientation stored in the file is not applied; the pixels stay as they lie in it.
        reader.setAutoTransform(false);
        QImage image;
        if (!reader.read(&image))
            return false;
        *Bitmap = image;
    } catch (...) {
        return false;
    }
    return !Bitmap->isNull();
}

// The size of Dest on entry is the target size; its pixels are not used and it is replaced by an
// RGB888 image.
void ResizeBitmapSmooth(const QImage &Source, QImage &Dest)
{
    const QImage src = Source.convertToFormat(QImage::Format_RGB888);
    const int sw = src.width(), sh = src.height();
    const int dw = Dest.width(), dh = Dest.height();
    if (sw == dw && sh == dh) {
        Dest = src;
        return;
    }
    QImage out(dw, dh, QImage::Format_RGB888);
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
        Dest = out;
        return;
    }
    // Source positions are fixed-point numbers with 16 fraction bits. From 4 pixels to 2 the step
    // is 3 * 65536 / 2 = 98304, so column 1 reads halfway between source pixels 1 and 2. The
    // 64-bit type keeps wide pictures from overflowing.
    const int64_t xs = int64_t(sw - 1) * 65536 / dw;
    const int64_t ys = int64_t(sh - 1) * 65536 / dh;
    for (int r = 0; r < dh; ++r) {
        const int64_t y = r * ys;
        const int y0 = int(y / 65536);
        // A source one pixel high has no next row, so the same row is used twice; x1 does this for
        // columns.
        const int y1 = y0 + 1 < sh ? y0 + 1 : y0;
        const int64_t fy = y % 65536;
        const uchar *row0 = src.constScanLine(y0);
        const uchar *row1 = src.constScanLine(y1);
        uchar *dst = out.scanLine(r);
        for (int c = 0; c < dw; ++c) {
            const int64_t x = c * xs;
            const int x0 = int(x / 65536);
            const int x1 = x0 + 1 < sw ? x0 + 1 : x0;
            const int64_t fx = x % 65536;
            // The weights of the four neighbouring pixels. Those of the upper row add up to 65536
            // - fy and those of the lower to fy + 1, 65537 in all, so the shift by 16 below brings
            // the sum back to a byte.
            const int64_t wa = (65536 - fy) - fx * (65536 - fy) / 65536;
            const int64_t wb = fx * (65536 - fy) / 65536;
            const int64_t wc = (fy + 1) - fx * (fy + 1) / 65536;
            const int64_t wd = fx * (fy + 1) / 65536;
            for (int k = 0; k < 3; ++k) {
                const int64_t sum = row0[x0 * 3 + k] * wa + row0[x1 * 3 + k] * wb +
                                    row1[x0 * 3 + k] * wc + row1[x1 * 3 + k] * wd;
                dst[c * 3 + k] = uchar(std::min<int64_t>(sum >> 16, 255));
            }
        }
    }
    Dest = out;
}

bool ResizePictureFile(QStringView FileName, int Width, int Height, int Quality,
                       QStringView DestType, QStringView DestFile, bool KeepAspect, TErr *aErr)
{
    QImage picture;
    if (!LoadPictureToBitmap(&picture, FileName))
        return false;
    // Without DestFile the result goes beside the source under the new extension, and replaces the
    // source if that is the same name.
    return SaveBitmapResized(&picture, DestFile.isEmpty() ? FileName : DestFile, DestType, Width,
                             Height, Quality, KeepAspect, aErr);
}

bool SaveBitmapResized(const QImage *Bitmap, QStringView DestFile, QStringView DestType, int Width,
                       int Height, int Quality, bool KeepAspect, TErr *aErr)
{
    if (!Bitmap || Bitmap->isNull() || Bitmap->width() <= 0 || Bitmap->height() <= 0)
        return false;
    try {
        const int w = Bitmap->width(), h = Bitmap->height();
        QImage picture = Bitmap->convertToFormat(QImage::Format_RGB888);
        if (Width > 0 || Height > 0) {
            int nw = Width, nh = Height;
            if (KeepAspect && Width > 0 && Height > 0) {
                // Keeps the side that limits the picture and clears the other for the calculation
                // below. For 800 x 600 into 400 x 400, 320000 exceeds 240000, so the width stays
                // and the height becomes 300.
                if (int64_t(w) * Height <= int64_t(h) * Width)
                    nw = 0;
                else
                    nh = 0;
            }
            // A side that is not given follows from the other in proportion, even without
            // KeepAspect.
            if (nh <= 0)
                nh = scaled(nw, h, w);
            if (nw <= 0)
                nw = scaled(nh, w, h);
            if (nw != w || nh != h) {
                // Rounding can give 0 for a very flat picture: 1000 x 2 at width 100 has height
                // 0.2, which is raised to 1.
                QImage resized(std::max(nw, 1), std::max(nh, 1), QImage::Format_RGB888);
                ResizeBitmapSmooth(picture, resized);
                picture = resized;
            }
        }
        // Made in memory, then written as any file a name leads to (no link of another user's
        // followed, the old picture whole until the new one is).
        const bool jpeg = DestType.compare(u"JPG", Qt::CaseInsensitive) == 0;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, jpeg ? "jpeg" : "bmp");
        if (jpeg)
            writer.setQuality(Quality);
        if (!writer.write(picture))
            return false;
        // The extension always follows the format written, whatever DestFile ends in; a DestType
        // other than JPG means BMP.
        return SaveBytesReplacing(bytes, ChangeFileExt(DestFile, jpeg ? u".jpg" : u".bmp"), aErr);
    } catch (...) {
        return false;
    }
}

// Negative when the edges are swapped, unless fAbs: from 10 to 4 gives -6, or 6.
int32_t RectWidth(const TRect &Rect, bool fAbs)
{
    const int32_t width = Rect.Right - Rect.Left;
    return fAbs ? std::abs(width) : width;
}

int32_t RectHeight(const TRect &Rect, bool fAbs)
{
    const int32_t height = Rect.Bottom - Rect.Top;
    return fAbs ? std::abs(height) : height;
}

// Pieces 3 and 4 are the right and bottom edges, not a width and height.
void TextToRect(QStringView Text, QStringView DefaultText, TRect &Rect)
{
    Rect.Left = PieceIntWithFallback(1, Text, DefaultText);
    Rect.Top = PieceIntWithFallback(2, Text, DefaultText);
    Rect.Right = PieceIntWithFallback(3, Text, DefaultText);
    Rect.Bottom = PieceIntWithFallback(4, Text, DefaultText);
}

// The top two bits are a brightness step shared by all three colours; below them come two bits
// each for red, green and blue. 0x70 has step 21 and red 3, giving 213, 21, 21. The largest value
// is 3 * 64 + 63 = 255, so the casts lose nothing.
TColor Color8ToRGB(uint8_t C)
{
    static constexpr int added[] = {0, 21, 42, 63};
    const int plus = added[(C >> 6) & 3];
    const int red = ((C >> 4) & 3) * 64 + plus;
    const int green = ((C >> 2) & 3) * 64 + plus;
    const int blue = (C & 3) * 64 + plus;
    return MakeRGBColor(uint8_t(red), uint8_t(green), uint8_t(blue));
}
