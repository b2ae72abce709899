// A mutator of XML documents that knows the element and attribute names of
// the GATT description, the config and hardware documents and the memory
// map, the numbers at and around each limit, UUID texts and the ways a file
// can be broken: it works on the text, so it also mutates broken markup.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// A small, fast and fully deterministic generator (xorshift64*): the same
// seed gives the same inputs on every machine.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
    {
        if (!state)
            state = 1;
    }
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // 0 .. n-1; n > 0.
    int below(int n) { return int(next() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state;
};

enum class Dialect { Gatt, Hardware, MemoryMap };

// Returns a mutation of input; `others` are inputs to splice from.
QByteArray mutate(const QByteArray &input, Dialect dialect, const QList<QByteArray> &others, Random &random);

// A number text at or around some limit of the formats.
QByteArray interestingNumber(Random &random);
