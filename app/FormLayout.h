#pragma once

// What the window's size rule does, in twips: the outer size limits and the places of the
// controls that follow the client width. Everything else keeps its created place.
struct FormLayout
{
    static constexpr int MinimumOuterWidth = 7095;
    static constexpr int OuterHeight = 9060;
    static constexpr int CreatedClientWidth = 7080;
    static constexpr int CreatedClientHeight = 8550;

    float optionFramesLeft = 0; // Frame5, Frame9
    float panelFrameWidth = 0; // Frame2, Frame6
    float boxFrameWidth = 0; // Frame3, Frame4, Frame7, Frame8
    float boxWidth = 0; // TCPReText, TCPSeText, COMReText, COMSeText

    static FormLayout forClientWidth(float clientWidth);
};
