/*
 * Derives positions and widths from the client width by fixed offsets: 7080 gives 4205, 7060, 3945
 * and 3695.
 */
#include "app/FormLayout.h"

FormLayout FormLayout::forClientWidth(float clientWidth)
{
    FormLayout layout;
    layout.optionFramesLeft = clientWidth - 2875;
    layout.panelFrameWidth = clientWidth - 20;
    layout.boxFrameWidth = clientWidth - 3135;
    layout.boxWidth = layout.boxFrameWidth - 250;
    return layout;
}
