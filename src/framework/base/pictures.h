// Pictures for the printing, display and picture commands: loading the common formats into a
// bitmap (a QImage), smooth resizing, saving as JPEG or BMP; rectangles and 8-bit colours.
#pragma once

#include "framework/text/formatbase.h"

#include <QImage>
#include <QString>
#include <QStringView>

class TErr;

// Left, top, right, bottom as the platform's rectangles.
struct TRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// By the extension (any case): BMP, JPG/JPEG, GIF, PNG, TIFF/TIF. False for an empty name, a
// missing file, no bitmap, another extension or a file that does not load; True when the
// bitmap holds a picture afterwards.
bool LoadPictureToBitmap(QImage *Bitmap, QStringView FileName);
// Dest (whose size is the target) receives Source drawn by bilinear interpolation in 16.16
// fixed point; both become 24 bits per pixel; equal sizes copy.
void ResizeBitmapSmooth(const QImage &Source, QImage &Dest);
// Loads, resizes and saves through SaveBitmapResized; DestFile defaults to FileName.
bool ResizePictureFile(QStringView FileName, int Width, int Height, int Quality,
                       QStringView DestType, QStringView DestFile, bool KeepAspect,
                       TErr *aErr = nullptr);
// Resized to Width x Height (a missing side, or the less limiting one with KeepAspect, keeps
// the aspect) and saved: DestType "JPG" as DestFile with the extension ".jpg" and the quality,
// any other as ".bmp"; the file is written as SaveBytesReplacing writes (its folder made). False
// for no picture or a failed save; with aErr a failed write adds error 114 as SaveBytesReplacing
// does.
bool SaveBitmapResized(const QImage *Bitmap, QStringView DestFile, QStringView DestType, int Width,
                       int Height, int Quality, bool KeepAspect, TErr *aErr = nullptr);

int32_t RectWidth(const TRect &Rect, bool fAbs = false);
int32_t RectHeight(const TRect &Rect, bool fAbs = false);
// Items 1 to 4 of the ","-separated Text, each falling back to DefaultText's item, then 0.
void TextToRect(QStringView Text, QStringView DefaultText, TRect &Rect);
// Bits 6-7 intensity, 4-5 red, 2-3 green, 0-1 blue: each component x 64 + 0, 21, 42 or 63.
TColor Color8ToRGB(uint8_t C);
