#pragma once

// Page margins of a print, in centimetres.
struct PrintMargins
{
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;

    bool operator==(const PrintMargins &) const = default;
};
