#include "core/shell/StatusLineModel.h"

#include <QMetaObject>
#include <QThread>

namespace brisa {

StatusLineModel::StatusLineModel(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void StatusLineModel::showStatus(const QString& text, WinColour colour, bool autoClear)
{
    if (QThread::currentThread() != thread()) {
        // Said by an exchange on a procedure's worker thread: the line belongs to its window.
        QMetaObject::invokeMethod(
            this, [this, text, colour, autoClear] { showStatus(text, colour, autoClear); }, Qt::QueuedConnection);
        return;
    }
    colour_ = colour;
    text_ = text;
    lastEvent_ = text;
    // Each message gets its full 2 s to be read, however soon another follows; a failure (the
    // error colour) stays until the next message replaces it.
    if (autoClear && colour != colours::Error)
        clearAt_ = clock_.now() + ClearAfter;
    else
        clearAt_.reset();
    emit changed();
}

void StatusLineModel::repeatLast()
{
    showStatus(lastEvent_, 0, true);
}

bool StatusLineModel::poll()
{
    if (!clearAt_ || clock_.now() < *clearAt_)
        return false;
    clearAt_.reset();
    colour_ = 0;
    text_.clear();
    emit changed();
    return true;
}

TransmissionIndicatorModel::TransmissionIndicatorModel(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock)
{
}

void TransmissionIndicatorModel::flashTransmission()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { flashTransmission(); }, Qt::QueuedConnection);
        return;
    }
    if (offAt_)
        return;
    offAt_ = clock_.now() + LitFor;
    emit changed();
}

bool TransmissionIndicatorModel::poll()
{
    if (!offAt_ || clock_.now() < *offAt_)
        return false;
    offAt_.reset();
    emit changed();
    return true;
}

} // namespace brisa
