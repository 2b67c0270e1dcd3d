#pragma once

#include <QStringList>

// The kiosk keypad's captions, row by row: 1 2 3 / 4 5 6 / 7 8 9 / "Ångra" 0 "Ok".
inline QStringList KeypadCaptions()
{
    QStringList captions;
    for (int digit = 1; digit <= 9; ++digit)
        captions << QString::number(digit);
    captions << QStringLiteral("Ångra") << QStringLiteral("0") << QStringLiteral("Ok");
    return captions;
}
