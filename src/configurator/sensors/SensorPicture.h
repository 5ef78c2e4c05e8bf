#pragma once

#include <QPixmap>

namespace brisa {

// A drawn picture of the maker's sensor, size x size pixels (the windows have no photograph of
// it): the diagnostics window and the sensor information window show it.
QPixmap sensorPicture(int size);
// A drawn hand-held lux meter, for the calibration dialog that asks for its reading.
QPixmap luxMeterPicture(int size);

} // namespace brisa
