/*
 * Builds the sign at a fixed size from the program's resources.
 */
#include "WaringLabel.h"

CWaringLabel::CWaringLabel(QWidget* parent) : QLabel(parent) {
    setFixedSize(16, 16);
    setPixmap(QPixmap(":CZvGigeIPConfig/images/warning.png"));
    hide();
}
