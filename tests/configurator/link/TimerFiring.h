#pragma once

#include <QMetaObject>
#include <QTimer>

namespace brisa::test {

// Runs a timer's work now, as if its interval had passed.
inline void fire(QTimer& timer)
{
    timer.stop();
    QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
}

} // namespace brisa::test
