// Puts a value on the grid minimum + k * increment inside [minimum, maximum]. Both forms never
// leave the range: a value that would snap above the maximum takes the grid point below it.
#pragma once

#include <QString>

int CorrectValue(int value, int minimum, int maximum, int increment);
double CorrectValue(double value, double minimum, double maximum, double increment);
// The text parsed as a base-10 int (or a double); a text that is no number gives the fallback.
int CorrectTextValue(const QString& text, int fallback, int minimum, int maximum, int increment);
double CorrectTextValue(const QString& text, double fallback, double minimum, double maximum, double increment);
