/*
 * Turns a list of attributes into a 16-byte hash in three steps. hashPart sorts a type into one of
 * three cases by its 16-bit number, databaseHashMessage strings together the bytes those cases
 * call for, and databaseHash runs the CMAC over them and turns the tag round. Nothing here sorts
 * the list, so the caller must give it in handle order.
 */
#include "databasehash.h"

#include "gatttypes.h"

#include <nettle/cmac.h>

#include <algorithm>

namespace {

// The Bluetooth base UUID, 00000000-0000-1000-8000-00805F9B34FB, least
// significant byte first: a 16-bit UUID stands in bytes 12 and 13.
const char BaseUuid[16] = {'\xFB', '\x34', '\x9B', '\x5F', '\x80', '\x00', '\x00', '\x80',
                           '\x00', '\x10', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'};
constexpr int BaseUuidShortAt = 12;

// The 16-bit number of a type, -1 for one that has none.
int shortUuid(const QByteArray &type)
{
    // The casts to quint8 keep a byte above 0x7F from widening to a negative number where char is
    // signed. The bytes 00 28 give 0x2800.
    if (type.size() == 2)
        return quint8(type.at(0)) | (quint8(type.at(1)) << 8);
    if (type.size() != int(sizeof BaseUuid))
        return -1;
    // With bytes 12 and 13 cleared, a type in the base form equals BaseUuid. Bytes 14 and 15 stay
    // in the comparison, so a 32-bit number above 0xFFFF gives -1.
    QByteArray base = type;
    base[BaseUuidShortAt] = 0;
    base[BaseUuidShortAt + 1] = 0;
    if (base != QByteArray(BaseUuid, int(sizeof BaseUuid)))
        return -1;
    return quint8(type.at(BaseUuidShortAt)) | (quint8(type.at(BaseUuidShortAt + 1)) << 8);
}

} // namespace

HashPart hashPart(const QByteArray &type)
{
    switch (shortUuid(type)) {
    case PrimaryServiceType:
    case SecondaryServiceType:
    case IncludeType:
    case CharacteristicType:
    case ExtendedPropertiesType:
        return HashPart::HandleTypeAndValue;
    case UserDescriptionType:
    case ClientConfigurationType:
    case ServerConfigurationType:
    case PresentationFormatType:
    case AggregateFormatType:
        return HashPart::HandleAndType;
    default:
        return HashPart::Nothing;
    }
}

QByteArray databaseHashMessage(const QVector<HashedAttribute> &attributes)
{
    QByteArray message;
    for (const HashedAttribute &attribute : attributes) {
        const HashPart part = hashPart(attribute.type);
        if (part == HashPart::Nothing)
            continue;
        // A handle of 0x0012 goes in as 12 00, ahead of its type.
        message.append(char(attribute.handle & 0xFF));
        message.append(char((attribute.handle >> 8) & 0xFF));
        message += attribute.type;
        if (part == HashPart::HandleTypeAndValue)
            message += attribute.value;
    }
    return message;
}

QByteArray databaseHash(const QVector<HashedAttribute> &attributes)
{
    const QByteArray message = databaseHashMessage(attributes);
    const uint8_t key[AES128_KEY_SIZE] = {};
    cmac_aes128_ctx context;
    cmac_aes128_set_key(&context, key);
    cmac_aes128_update(&context, size_t(message.size()), reinterpret_cast<const uint8_t *>(message.constData()));
    uint8_t tag[CMAC128_DIGEST_SIZE];
    cmac_aes128_digest(&context, sizeof tag, tag);
    QByteArray hash(reinterpret_cast<const char *>(tag), int(sizeof tag));
    std::reverse(hash.begin(), hash.end());
    return hash;
}
