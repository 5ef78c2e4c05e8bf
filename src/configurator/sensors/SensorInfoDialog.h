#pragma once

#include "widgets/Dialog.h"

class QLabel;

namespace brisa {

class FlatButton;

// The sensor information window "  О датчике" (TForm6): model, modification, versions and serial
// number of a sensor, filled by the page that opens it. The Photix page hides its sensor picture;
// closing the window shows the picture again.
class SensorInfoDialog final : public Dialog {
    Q_OBJECT
public:
    struct Texts {
        QString model;
        QString modification;
        QString bootLoader;
        QString firmware;
        QString im;
        QString serial;
    };

    explicit SensorInfoDialog(QWidget* parent = nullptr);

    void setTexts(const Texts& texts);
    void setPictureVisible(bool visible);
    bool pictureVisible() const;
    QLabel* field(const char* objectName) const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* picture_ = nullptr;
};

} // namespace brisa
