// The attribute database image: the bytes from which the device's stack
// serves its attribute database. gattcompile writes it, gattdump reads it
// back; both take its layout from here.
//
// From its start to its end the image holds the blobs (the last one first),
// the constant data, the attribute entries, the 128-bit and the 16-bit UUID
// tables, the pointer table and the header. It ends where the project
// configuration block begins, and every address it holds is a window
// address counted from there.
#pragma once

#include <QtGlobal>

// In a namespace of its own: the names are short, and the compiler's and the
// decoder's other code has names like them. The files that encode or
// decode the image take it in whole.
namespace ImageLayout {

// ---- The flash window ----------------------------------------------------
// The stack sees flash through a 16-bit window: flash address x is seen at
// (x & 0xFFFF) | 0x8000.
constexpr int WindowBase = 0x8000;
constexpr int WindowMask = 0xFFFF;
// The image ends at a window address and starts at one: the most it holds.
constexpr int MaxImageLength = WindowMask - WindowBase;

inline int windowAddress(qint64 flashAddress)
{
    return int(flashAddress & WindowMask) | WindowBase;
}

// ---- The attribute RAM -------------------------------------------------------
// The device's RAM ends here; the attribute RAM, which holds the values in
// RAM, ends at its top and starts at the header's RAM base.
constexpr int RamTop = 0x1F00;

// ---- The header: the image's last bytes ----------------------------------
constexpr int HeaderLength = 20;
enum HeaderByte {
    HeaderAttributeCount = 0,
    HeaderAdvertiseMask = 1,
    HeaderRamBase = 2,       // 2 bytes: where the attribute RAM starts
    HeaderDynamicHandles = 4, // to the end: the handle of each value in RAM, 0 for none
};
// The values in RAM that the table of dynamic handles holds.
constexpr int MaxDynamicHandles = HeaderLength - HeaderDynamicHandles;
// The advertising mask: bit n for the n-th primary service.
constexpr int AdvertiseBits = 8;

// ---- The pointer table, just before the header ---------------------------
// Two bytes a pointer, numbered back from the header: the 16-bit UUID
// table's, the 128-bit UUID table's, the attribute database's, then blob 0's,
// blob 1's, and so on. From the image's start the table therefore reads:
// blob n-1 down to blob 0, database, 128-bit table, 16-bit table.
enum TablePointer {
    Uuid16TablePointer = 0,
    Uuid128TablePointer = 1,
    DatabasePointer = 2,
    FirstBlobPointer = 3, // blob i: FirstBlobPointer + i
};
constexpr int PointerLength = 2;
constexpr int FixedPointers = FirstBlobPointer; // the three table pointers

// Where pointer n lies, counted back from the end of the image.
constexpr int pointerBeforeEnd(int pointer)
{
    return HeaderLength + PointerLength * (pointer + 1);
}

// The bytes the pointer table takes for that many blobs (a count that a
// decoder is given may be far too large for any image).
constexpr qint64 pointerTableLength(qint64 blobs)
{
    return PointerLength * (blobs + FixedPointers);
}

// ---- The UUID tables -------------------------------------------------------
// Each UUID least significant byte first.
constexpr int Uuid16Length = 2;
constexpr int Uuid128Length = 16;

// An entry's type: bit 7 clear, an index into the 16-bit UUID table; bit 7
// set, the low 7 bits index the 128-bit one. 0xFF: no type (a spacer).
constexpr quint8 Uuid128Flag = 0x80;
constexpr quint8 NoType = 0xFF;

// ---- The attribute entries ---------------------------------------------------
// One 6-byte entry per attribute, handle 1 first: type, access, stored kind,
// a 16-bit address or data word, and a length.
constexpr int EntryLength = 6;
enum EntryByte {
    EntryType = 0,
    EntryAccess = 1,
    EntryKind = 2,
    EntryWord = 3,
    EntryLengthByte = 5,
};

// The access byte, as the stack checks it.
enum AccessBit : quint8 {
    ReadableAccess = 0x01,
    WritableAccess = 0x02,
    AuthenticatedReadAccess = 0x08,
    AuthenticatedWriteAccess = 0x10,
    WriteNoResponseAccess = 0x80,
};

// How the stack reads an entry; the codes are the stack's own.
enum StoredKind : quint8 {
    StoredConstant = 4, // the word is the address of the bytes: constants, service UUIDs, includes
    StoredRam = 6,      // the word is the address of a RAM descriptor, fixed length
    StoredRamVariable = 7, // the same, variable length
    StoredConfiguration = 8, // the word: property bits, then the dynamic index of the configured value
    StoredPrivacyFlag = 10,  // served by the stack; the word is 0xFFFF
    StoredReconnection = 11, // the GAP reconnection address, through a RAM descriptor
    StoredUser = 12,         // served by the application, through a RAM descriptor
};

// The length byte of an entry that points at no bytes.
constexpr quint8 NoDataLength = 0xFF;
// The word of the privacy flag's entry.
constexpr int PrivacyFlagWord = 0xFFFF;

// ---- RAM descriptors, in the constant data ---------------------------------
// The value of an attribute kept in attribute RAM: properties, dynamic
// index, where the value lies (16 bits, least significant byte first: the
// compiler's model holds its offset in the RAM data, the image its RAM
// address), length.
enum RamDescriptorByte {
    DescriptorProperties = 0,
    DescriptorDynamicIndex = 1,
    DescriptorOffset = 2,
    DescriptorLength = 4,
    RamDescriptorLength = 5,
};
// A shorter descriptor (a raw user attribute's empty one) is still
// lengthened in the image to hold the address.
constexpr int MinRamDescriptorBytes = DescriptorOffset + 2;

} // namespace ImageLayout
