// The project configuration block: 32 bytes of project-wide settings that
// the module firmware reads from the top of flash. hwcompile writes it from a
// "config" document; gattcompile reads the connection count and the core
// RAM end from it, fills in the packet buffer and PS store page counts and
// appends it to the attribute database image; hwdump and gattdump print it.
// All of them take the layout from here.
#pragma once

namespace ConfigBlock {

// Byte offsets; 16-bit fields are least significant byte first. Offsets 0
// to 20 are reserved and stay 0.
enum Offset {
    ReservedEnd = 21,    // the first byte past the reserved ones
    ScriptTimeout = 21,  // 2 bytes
    PsStorePages = 23,   // filled in by gattcompile
    PacketBuffers = 24,  // filled in by gattcompile
    MaxConnections = 25, // 0 when the document does not say: counts as 1
    CoreRamEnd = 26,     // 2 bytes: end of the firmware core's RAM
    Flags = 28,
    Marker = 29,         // 3 bytes: MarkerBytes
};

constexpr int Size = 32;

// hwcompile closes every block it writes with these bytes.
constexpr char MarkerBytes[] = {0x37, 0x00, char(0xBF)};
constexpr int MarkerLength = sizeof MarkerBytes;

// Bits of Flags.
enum Flag {
    ScriptFlag = 0x01,
    WatchdogFlag = 0x02,
    ManualConfirmFlag = 0x04,
    ThroughputPerformanceFlag = 0x08,
    ThroughputPowerFlag = 0x10,
    KnownFlags = 0x1F,
};

// The most connections the firmware keeps.
constexpr int MaxConnectionCount = 8;

// What the two counts stand for: the RAM of one packet buffer, and a flash
// page of the PS store.
constexpr int PacketBufferSize = 39;
constexpr int FlashPageSize = 2048;

} // namespace ConfigBlock
