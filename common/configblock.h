// The project configuration block: 32 bytes of project-wide settings that
// the module firmware reads from the top of flash. hwcompile writes it from a
// "config" document; gattcompile reads the connection count and the core
// RAM end from it, fills in the packet buffer and PS store page counts and
// appends it to the attribute database image. Both programs take the layout
// from here.
#pragma once

namespace ConfigBlock {

// Byte offsets; 16-bit fields are least significant byte first. Offsets 0
// to 20 are reserved and stay 0.
enum Offset {
    ScriptTimeout = 21,  // 2 bytes
    PsStorePages = 23,   // filled in by gattcompile
    PacketBuffers = 24,  // filled in by gattcompile
    MaxConnections = 25, // 0 when the document does not say: counts as 1
    CoreRamEnd = 26,     // 2 bytes: end of the firmware core's RAM
    Flags = 28,
    Marker = 29,         // 3 bytes: 37 00 BF
};

constexpr int Size = 32;

} // namespace ConfigBlock
