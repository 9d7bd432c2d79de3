#pragma once

#include <QRect>
#include <QtGlobal>

// Positions and sizes come in twips; 15 twips make one logical pixel (1440 to the inch at
// 96 dpi). Every conversion goes through here so the window scales as one.
constexpr int TwipsPerPixel = 15;

constexpr int TwipsToPixels(double twips)
{
    return twips >= 0 ? int(twips / TwipsPerPixel + 0.5) : -int(-twips / TwipsPerPixel + 0.5);
}

constexpr int PixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(
        TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
