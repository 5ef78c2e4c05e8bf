#include "core/network/DeviceKinds.h"

namespace brisa::network {

namespace {

struct KindText {
    const char* tag;
    const char* name;
};

KindText kindText(int type)
{
    switch (type) {
    case 0: return {"FLU", "Флуор.лампа"};
    case 1: return {"EMR", "Авар.свет."};
    case 2: return {"DSC", "Газоразр.лампа"};
    case 3: return {"LVH", "LV-галог.лампа"};
    case 4: return {"DIM", "Диммер"};
    case 5: return {"DCC", "DC-конвертер"};
    case 6: return {"LED", "LED-светильник"};
    case 7: return {"SWF", "Функ.переключ."};
    case 8: return {"CCT", "Упр.цвет.темпер."};
    case 9: return {"SEQ", "Секвенсер"};
    case device_type::Photix: return {"PTX", "Датчик освещенности (HiRes)"};
    // Both Quadris channels share the "SNS" tag and differ only in their names.
    case device_type::QuadrisMotion: return {"SNS", "Датчик движения"};
    case device_type::QuadrisLight: return {"SNS", "Датчик освещенности"};
    case device_type::MultiType: return {"MLT", "Мультиустройство"};
    default: return {"???", "Неизвестное устройство"};
    }
}

} // namespace

QString kindTagBare(int type) { return QString::fromLatin1(kindText(type).tag); }

QString kindTag(int type) { return QLatin1Char('[') + kindTagBare(type) + QLatin1Char(']'); }

QString defaultDeviceName(int type) { return QString::fromUtf8(kindText(type).name); }

} // namespace brisa::network
