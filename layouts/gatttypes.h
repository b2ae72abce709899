// The Bluetooth GATT types and property bits that the attribute database
// uses, defined once for the compiler, the decoder and the Database Hash.
#pragma once

#include <QtGlobal>

// Declaration and descriptor types.
enum GattType : quint16 {
    PrimaryServiceType = 0x2800,
    SecondaryServiceType = 0x2801,
    IncludeType = 0x2802,
    CharacteristicType = 0x2803,
    ExtendedPropertiesType = 0x2900,
    UserDescriptionType = 0x2901,
    ClientConfigurationType = 0x2902,
    ServerConfigurationType = 0x2903,
    PresentationFormatType = 0x2904,
    AggregateFormatType = 0x2905,
};

// GATT characteristic properties: the first byte of a characteristic
// declaration, and of a RAM descriptor and a configuration descriptor.
enum Property : quint8 {
    BroadcastProperty = 0x01,
    ReadProperty = 0x02,
    WriteNoResponseProperty = 0x04,
    WriteProperty = 0x08,
    NotifyProperty = 0x10,
    IndicateProperty = 0x20,
};
