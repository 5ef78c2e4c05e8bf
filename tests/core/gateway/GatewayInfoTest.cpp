/*
 * Checks how a raw gateway register image is decoded into readable fields, and how edited settings
 * are turned back into register writes. Each decoding test builds a RegisterImage from a sparse
 * map of register number to value and passes it through GatewayInfo::fromImage. It then compares
 * the text accessors with the expected labels. The settings test goes the other way: it turns
 * TcpSettings and RtuSettings into ordered RegisterWrite lists and checks how typed field text is
 * corrected.
 */
#include "core/gateway/GatewayInfo.h"
#include "core/gateway/GatewaySettings.h"

#include <gtest/gtest.h>

#include <map>

using namespace brisa;
using namespace brisa::gateway;

namespace {
// Starts from a zero-filled image and sets only the listed registers, so every register not named
// in the map reads as 0; the keys must be valid indexes of the image.
RegisterImage imageOf(const std::map<int, int>& values)
{
    RegisterImage image{};
    for (const auto& [r, v] : values)
        image[static_cast<std::size_t>(r)] = v;
    return image;
}
} // namespace

TEST(GatewayInfo, DecodesATypicalImage)
{
    // The pairs show the packing the decoder must undo: registers 4 to 6 hold the MAC two bytes
    // each (0x001A, 0x2B3C, 0x4D5E give 00:1A:2B:3C:4D:5E), and each address spans two registers,
    // high byte first, so 0xC0A8 and 0x0064 in registers 7 and 8 give 192.168.0.100.
    const auto info = GatewayInfo::fromImage(imageOf({{0, 0x0201}, {1, 3}, {2, 0x0107}, {4, 0x001A}, {5, 0x2B3C},
                                                      {6, 0x4D5E}, {7, 0xC0A8}, {8, 0x0064}, {9, 0xFFFF}, {10, 0xFF00},
                                                      {11, 0xC0A8}, {12, 0x0001}, {14, 0x0105}, {15, 502}, {16, 5000},
                                                      {18, 0}, {19, 0x0115}, {20, 6}, {21, 1}, {22, 0}, {23, 0x0A07},
                                                      {27, 1}, {28, 0}, {29, 0}}));
    EXPECT_TRUE(info.valid());
    EXPECT_EQ(info.firmwareText(), "v1.7");
    EXPECT_EQ(info.boardText(), "v3");
    EXPECT_EQ(info.macText(), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(GatewayInfo::octetsText(info.ip), "192.168.0.100");
    EXPECT_EQ(GatewayInfo::octetsText(info.mask), "255.255.255.0");
    EXPECT_EQ(GatewayInfo::octetsText(info.defaultGateway), "192.168.0.1");
    // Only the low byte is expected to count: register 14 holds 0x0105 and the unit id is 5,
    // register 19 holds 0x0115 and the address is 0x15, register 23 holds 0x0A07 and the delay is
    // 7.
    EXPECT_EQ(info.tcpUnitId, 5);
    EXPECT_EQ(info.rtuAddress, 0x15);
    EXPECT_EQ(info.rtuDelay, 7);
    EXPECT_EQ(info.baudText(), "19200");
    EXPECT_EQ(info.parityText(), QString::fromUtf8("Четн."));
    EXPECT_EQ(info.stopBitsText(), "1");
    EXPECT_EQ(info.monitorModeText(), QString::fromUtf8("Полный"));
    EXPECT_TRUE(info.relay1Closed);
    EXPECT_FALSE(info.relay2Closed);
    EXPECT_EQ(GatewayInfo::relayText(true), QString::fromUtf8("Замкнуто"));
    EXPECT_EQ(GatewayInfo::relayText(false), QString::fromUtf8("Разомкнуто"));
    // Port 502 with monitor port 5000 gives the five following numbers, 503 to 507, none of which
    // collides with the monitor port.
    EXPECT_EQ(info.ferrumPortTexts(), (std::array<QString, 5>{"503", "504", "505", "506", "507"}));
}

TEST(GatewayInfo, CodesOutsideTheKnownOnes)
{
    struct Case {
        std::map<int, int> regs;
        QString baud;
        std::optional<QString> parity;
        QString stopBits;
        QString monitorMode;
    };
    // Unknown baud codes (11, 0xFFFF) read as "--" and unknown parity code 3 gives no text at all.
    // Any nonzero stop-bit code reads as 2 and any nonzero monitor code as the simple mode. In the
    // last case parity 0x0100 reads like code 0, so only its low byte is used.
    const Case cases[] = {
        {{{20, 11}, {21, 3}, {22, 5}, {18, 2}}, "--", std::nullopt, "2", QString::fromUtf8("Простой")},
        {{{20, 0}, {21, 0}, {22, 1}, {18, 0}}, "600", QString::fromUtf8("Нет"), "2", QString::fromUtf8("Полный")},
        {{{20, 10}, {21, 2}, {22, 0}}, "115200", QString::fromUtf8("Нечетн."), "1", QString::fromUtf8("Полный")},
        {{{20, 0xFFFF}, {21, 0x0100}}, "--", QString::fromUtf8("Нет"), "1", QString::fromUtf8("Полный")},
    };
    for (const auto& c : cases) {
        const auto info = GatewayInfo::fromImage(imageOf(c.regs));
        EXPECT_EQ(info.baudText(), c.baud);
        EXPECT_EQ(info.parityText(), c.parity);
        EXPECT_EQ(info.stopBitsText(), c.stopBits);
        EXPECT_EQ(info.monitorModeText(), c.monitorMode);
    }
}

TEST(GatewayInfo, FerrumPortLabels)
{
    using P = std::array<QString, 5>;
    struct Case {
        int port;
        int monitor;
        P labels;
    };
    // Labels are port+1 through port+5, and a label becomes "--" when it passes 65535 or equals
    // the monitor port. From 4999 with monitor 5000 the first label collides and the rest are 5001
    // to 5004; from 65533 only 65534 survives.
    const Case cases[] = {
        {65535, 5000, {"--", "--", "--", "--", "--"}},
        {4999, 5000, {"--", "5001", "5002", "5003", "5004"}},
        {65533, 65535, {"65534", "--", "--", "--", "--"}},
        {502, 504, {"503", "--", "505", "506", "507"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GatewayInfo::fromImage(imageOf({{15, c.port}, {16, c.monitor}})).ferrumPortTexts(), c.labels)
            << c.port;
}

TEST(GatewayInfo, DeviceNames)
{
    struct Case {
        int type;
        const char* typeLine;
        const char* nameLine;
    };
    // Types 0x0201 and 0x0202 share the gateway lines, 0x0301 is the programmer, and 61 is the
    // editor line. 61 is also the value link.deviceType() takes in editor mode. Any other type
    // falls back to the unknown-device line with "--".
    const Case cases[] = {
        {0x0201, "Modbus-DALI шлюз", "Vantor-GW"}, {0x0202, "Modbus-DALI шлюз", "Vantor-GW"},
        {0x0301, "Программатор", "DALI-USB"},      {0x0101, "Неизвестное устройство", "--"},
        {61, "Оффлайн", "редактор"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deviceNames(c.type).type, QString::fromUtf8(c.typeLine));
        EXPECT_EQ(deviceNames(c.type).name, QString::fromUtf8(c.nameLine));
    }
}

TEST(GatewaySettings, FieldsAndWrites)
{
    // Out-of-range text is clamped to the kind's maximum and carries a message naming the allowed
    // range; an in-range value gives an empty message, and empty or non-numeric text gives no
    // value.
    EXPECT_EQ(correctField(FieldKind::Octet, "256").text, "255");
    EXPECT_EQ(correctField(FieldKind::Octet, "256").message, QString::fromUtf8("Введите корректное значение: 0...255"));
    EXPECT_EQ(correctField(FieldKind::Port, "65536").text, "65535");
    EXPECT_EQ(correctField(FieldKind::UnitId, "64").text, "63");
    EXPECT_EQ(correctField(FieldKind::UnitId, "64").message, QString::fromUtf8("Введите корректное значение: 0...63"));
    EXPECT_TRUE(correctField(FieldKind::Port, "65535").message.isEmpty());
    EXPECT_EQ(fieldValue(FieldKind::Port, ""), std::nullopt);
    EXPECT_EQ(fieldValue(FieldKind::Port, "5x"), std::nullopt);
    EXPECT_EQ(fieldValue(FieldKind::Delay, "255"), 255);

    TcpSettings tcp;
    tcp.ip = {192, 168, 1, 20};
    tcp.mask = {255, 255, 0, 0};
    tcp.defaultGateway = {192, 168, 1, 1};
    tcp.port = 1502;
    tcp.monitorPort = 5001;
    tcp.unitId = 3;
    tcp.monitorModeSimple = true;
    const std::vector<RegisterWrite> expected{{8, 0x0114}, {7, 0xC0A8}, {10, 0x0000}, {9, 0xFFFF}, {12, 0x0101},
                                              {11, 0xC0A8}, {15, 1502},  {16, 5001},  {14, 3},      {18, 1}};
    EXPECT_EQ(tcpWrites(tcp), expected);
    // The five values, in initializer order, go to registers 19 to 23.
    EXPECT_EQ(rtuWrites({5, 10, 2, 1, 9}),
              (std::vector<RegisterWrite>{{19, 5}, {20, 10}, {21, 2}, {22, 1}, {23, 9}}));
    EXPECT_EQ(TcpSettings::factory().ip, (Octets{10, 0, 6, 1}));
    EXPECT_EQ(TcpSettings::factory().defaultGateway, (Octets{10, 0, 6, 0}));
    EXPECT_EQ(RtuSettings::factory(), (RtuSettings{21, 6, 0, 0, 0}));

    // Codes outside the lists keep the current combo selections.
    RegisterImage image{};
    image[19] = 7;
    image[20] = 11;
    image[21] = 5;
    image[22] = 3;
    // The address 7 comes from the image, and the current baud 4 and parity 1 are kept because
    // codes 11 and 5 are not in their lists. Stop-bit code 3 still becomes 1, and the delay is 0
    // because register 23 is unset.
    const auto rtu = RtuSettings::fromInfo(GatewayInfo::fromImage(image), {21, 4, 1, 0, 0});
    EXPECT_EQ(rtu, (RtuSettings{7, 4, 1, 1, 0}));
}
