#include "velmo_lite/Net/GameDataPacket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "velmo_lite/Logger/Log.h"
#include "velmo_lite/Utils/DataUtils.h"

namespace Tech::Velmo::Net {

using Logger::Log;
using Utils::DataUtils;

std::int64_t GameDataPacket::LastTime = 0;

namespace {

// Byte by byte, so the result does not depend on the host's byte order: 00 00 01 02 gives 258.
// Widening comes before the shift because a byte of 0x80 or more shifted by 24 would overflow a
// signed int.
std::uint32_t load32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t load64(const std::uint8_t* p) { return (std::uint64_t{load32(p)} << 32) | load32(p + 4); }
void store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
void store64(std::uint8_t* p, std::uint64_t v) {
    store32(p, static_cast<std::uint32_t>(v >> 32));
    store32(p + 4, static_cast<std::uint32_t>(v));
}

// Writes exactly HEADER_SIZE bytes, so `out` must have that much room. An absent body is written
// as length 0, just like an empty one.
void header(const GameDataPacket& p, std::uint8_t* out) {
    store32(out, static_cast<std::uint32_t>(p.DataSize()));
    store32(out + 4, p.Sign);
    store64(out + 8, static_cast<std::uint64_t>(p.Time));
    store32(out + 16, static_cast<std::uint32_t>(p.Code));
    store32(out + 20, static_cast<std::uint32_t>(p.Info));
}

// Checks shared by Encode and Decode; the chosen key, or nullptr after logging.
const Bytes* chooseKey(std::span<std::uint8_t> data, bool present, std::span<const Bytes> keys, bool& done) {
    // Tells the two null results apart: true means there is nothing to scramble and the caller
    // succeeds, false means an error was logged.
    done = false;
    if (!present || data.size() < GameDataPacket::HEADER_SIZE) {
        if (present)
            Log::Error("Data is too short: {0}", data.size());
        else
            Log::Error("Data is too short: ");
        return nullptr;
    }
    if (keys.empty()) {
        Log::Error("Keys is empty");
        return nullptr;
    }
    const auto time = static_cast<std::int64_t>(load64(data.data() + 8));
    // Tested after the keys, so an empty key list fails even for a packet with Time 0.
    if (time == 0) {
        done = true;
        return nullptr;
    }
    const auto n = static_cast<std::int64_t>(keys.size());
    // The remainder takes the sign of Time, hence the absolute value: with 3 keys, Time 10 picks
    // index 1 and Time -5 picks index 2. Both sides need the same keys in the same order.
    const Bytes& key = keys[static_cast<std::size_t>(std::llabs(time % n))];
    if (key.empty()) {
        Log::Error("Key is empty, index={0}", std::llabs(time % n));
        return nullptr;
    }
    return &key;
}

// XOR undoes itself, so the same call with the same key and `v` scrambles and restores. The key
// must not be empty, as its size is the divisor; chooseKey ensures that.
void xorBody(std::span<std::uint8_t> data, const Bytes& key, std::int32_t v) {
    const auto klen = static_cast<std::int64_t>(key.size());
    // `v` may be negative: -7 with a 5-byte key starts at key[2]. From there the key is used
    // cyclically.
    std::size_t k = static_cast<std::size_t>(std::llabs(static_cast<std::int64_t>(v) % klen));
    for (std::size_t i = GameDataPacket::HEADER_SIZE; i < data.size(); ++i) {
        data[i] ^= key[k];
        if (++k == key.size()) k = 0;
    }
}

// What From needs per packet, kept per thread once freed: the packet's block
// (object and reference counts, one allocation with allocate_shared) and its
// body array. A stream of packets that are dropped after use thus reuses a
// few blocks and arrays and asks the heap for nothing. Whatever is freed on a
// thread joins that thread's cache; each cache keeps at most kKeep blocks
// and kKeep arrays of up to kMaxSpare bytes, the rest goes back to the heap.
//
// Plain data (raw storage for the arrays), so it stays usable after the
// thread's destructors ran: a packet may be freed late in the exit.
// CacheCloser empties it then and marks it closed.
struct PacketCache {
    static constexpr std::size_t kKeep = 32;
    static constexpr std::size_t kMaxSpare = 4096;
    void* blocks[kKeep];
    alignas(Bytes) unsigned char spare[kKeep][sizeof(Bytes)];
    std::size_t blockCount;
    std::size_t spareCount;
    std::size_t blockSize;
    bool opened;
    bool closed;

    Bytes* spareAt(std::size_t i) { return std::launder(reinterpret_cast<Bytes*>(spare[i])); }
    void open();
};
thread_local PacketCache cache{};

struct CacheCloser {
    bool armed = false;
    ~CacheCloser() {
        for (std::size_t i = 0; i < cache.blockCount; ++i) ::operator delete(cache.blocks[i]);
        for (std::size_t i = 0; i < cache.spareCount; ++i) cache.spareAt(i)->~Bytes();
        cache.blockCount = cache.spareCount = 0;
        cache.closed = true;
    }
};
thread_local CacheCloser closer;

void PacketCache::open() {
    if (opened) return;
    closer.armed = true;  // first use in this thread: its destructor empties the cache
    opened = true;
}

// A body holding bytes [first, last): a kept array when one of a fitting
// size is at hand (its capacity reused, nothing zeroed), else a new one. A
// kept array much larger than the body is left alone, so a packet that is
// held on to never carries much more memory than its bytes.
Bytes takeBody(const std::uint8_t* first, const std::uint8_t* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (cache.spareCount == 0 || n == 0) return Bytes(first, last);
    Bytes* spare = cache.spareAt(cache.spareCount - 1);
    if (spare->capacity() > 2 * n + 64) return Bytes(first, last);
    --cache.spareCount;
    Bytes body = std::move(*spare);
    spare->~Bytes();
    body.assign(first, last);
    return body;
}

void keepBody(Bytes& body) {
    if (cache.closed || cache.spareCount == PacketCache::kKeep || body.capacity() == 0 ||
        body.capacity() > PacketCache::kMaxSpare)
        return;
    cache.open();
    new (cache.spare[cache.spareCount++]) Bytes(std::move(body));
}

void* takeBlock(std::size_t size) {
    if (size == cache.blockSize && cache.blockCount > 0) return cache.blocks[--cache.blockCount];
    return ::operator new(size);
}

void giveBlock(void* block, std::size_t size) {
    if (!cache.closed && cache.blockCount < PacketCache::kKeep && (cache.blockSize == size || cache.blockSize == 0)) {
        cache.open();
        cache.blockSize = size;
        cache.blocks[cache.blockCount++] = block;
        return;
    }
    ::operator delete(block);
}

template <class T>
struct CachedAllocator {
    using value_type = T;
    CachedAllocator() = default;
    template <class U>
    CachedAllocator(const CachedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(takeBlock(sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) {
            ::operator delete(p);
            return;
        }
        giveBlock(p, sizeof(T));
    }
    // Called when the last owner lets go (whatever weak pointers remain):
    // the body's array goes to this thread's cache before the packet ends.
    void destroy(GameDataPacket* p) noexcept {
        if (p->Data) keepBody(*p->Data);
        p->~GameDataPacket();
    }
    template <class U>
    bool operator==(const CachedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace

GameDataPacket::GameDataPacket(std::uint32_t sign, std::int64_t time, std::int32_t code, std::int32_t info,
                               std::optional<Bytes> data)
    : Sign(sign), Time(time), Code(code), Info(info), Data(std::move(data)) {}

void GameDataPacket::SetStringData(std::string_view str) { Data = Bytes(str.begin(), str.end()); }

std::optional<std::string> GameDataPacket::GetStringData() const {
    if (!Data || Data->empty()) return std::nullopt;
    return DataUtils::ToUtf8String(*Data);
}

void GameDataPacket::ToBytes(Bytes& stream) const {
    std::uint8_t h[HEADER_SIZE];
    header(*this, h);
    stream.insert(stream.end(), h, h + HEADER_SIZE);
    if (Data) stream.insert(stream.end(), Data->begin(), Data->end());
}

void GameDataPacket::ToBytes(Data::NewByteBuffer& stream) const {
    std::uint8_t h[HEADER_SIZE];
    header(*this, h);
    stream.Write(h, 0, HEADER_SIZE);
    if (Data) stream.Write(*Data);
}

Bytes GameDataPacket::ToBytes() const {
    Bytes out(static_cast<std::size_t>(AllSize()));
    header(*this, out.data());
    // The guard keeps memcpy from being given the null pointer an empty vector may return.
    if (Data && !Data->empty()) std::memcpy(out.data() + HEADER_SIZE, Data->data(), Data->size());
    return out;
}

std::shared_ptr<GameDataPacket> GameDataPacket::From(std::span<const std::uint8_t> bytes, std::size_t& consumed,
                                                     std::int32_t maxDataSize) {
    consumed = 0;
    if (bytes.size() < HEADER_SIZE) return nullptr;
    const auto* p = bytes.data();
    const auto length = static_cast<std::int32_t>(load32(p));
    if (length < 0 || length > maxDataSize)
        throw PacketFormatError(fmt::format("Bad packet length {0}, limit {1}", length, maxDataSize));
    const std::size_t all = HEADER_SIZE + static_cast<std::size_t>(length);
    if (bytes.size() < all) return nullptr;
    auto packet = std::allocate_shared<GameDataPacket>(
        CachedAllocator<GameDataPacket>(), load32(p + 4), static_cast<std::int64_t>(load64(p + 8)),
        static_cast<std::int32_t>(load32(p + 16)), static_cast<std::int32_t>(load32(p + 20)),
        takeBody(p + HEADER_SIZE, p + all));
    consumed = all;
    return packet;
}

std::shared_ptr<GameDataPacket> GameDataPacket::From(Data::ByteBuffer* buffer, bool autoRemove,
                                                     std::int32_t maxDataSize) {
    if (!buffer) return nullptr;
    std::size_t consumed = 0;
    auto packet = From(std::span<const std::uint8_t>(buffer->Data(), static_cast<std::size_t>(buffer->Size())),
                       consumed, maxDataSize);
    // Without autoRemove the bytes stay, and another call on the unchanged buffer cuts the same
    // packet again.
    if (packet && autoRemove) buffer->Remove(static_cast<std::int32_t>(consumed));
    return packet;
}

std::array<std::uint8_t, 4> GameDataPacket::MakeSign(std::span<const std::uint8_t> data, std::size_t start,
                                                     std::size_t size) {
    std::array<std::uint8_t, 4> s{};
    // A range past the end is cut at the end.
    if (start >= data.size()) return s;
    // Comparing with the remaining length avoids computing start + size, which could wrap.
    size = std::min(size, data.size() - start);
    const std::uint8_t* p = data.data() + start;
    std::size_t i = 0;
    // Four lanes at a time; the fold is by position mod 4 from `start`.
    std::uint32_t lanes = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint32_t w;
        // Words are loaded and stored back in the same native order, so each byte keeps its lane
        // on any host; memcpy also allows unaligned input.
        std::memcpy(&w, p + i, 4);
        lanes ^= w;
    }
    std::memcpy(s.data(), &lanes, 4);
    // Up to three bytes remain, and `i` is a multiple of 4 here, so they start at lane 0. For 01
    // 02 03 04 05 06 the lanes are 01 02 03 04, and the tail makes them 04 04 03 04.
    for (; i < size; ++i) s[i % 4] ^= p[i];
    return s;
}

bool GameDataPacket::Encode(std::span<std::uint8_t> data, std::span<const Bytes> keys) {
    bool done = false;
    const Bytes* key = chooseKey(data, true, keys, done);
    if (!key) return done;
    // Covers Time, Code, Info and the body, but not the length or the sign field. It must be taken
    // before xorBody, while the body is still plain.
    const auto s = MakeSign(data, 8, data.size() - 8);
    std::memcpy(data.data() + 4, s.data(), 4);
    if (data.size() == HEADER_SIZE) return true;
    // Reads the sign in the byte order Decode uses at offset 4, so both start at the same key
    // position.
    xorBody(data, *key, static_cast<std::int32_t>(load32(s.data())));
    return true;
}

bool GameDataPacket::Decode(std::span<std::uint8_t> data, std::span<const Bytes> keys) {
    bool done = false;
    const Bytes* key = chooseKey(data, true, keys, done);
    if (!key) return done;
    if (data.size() == HEADER_SIZE) return true;
    xorBody(data, *key, static_cast<std::int32_t>(load32(data.data() + 4)));
    return true;
}

bool GameDataPacket::Encode(Bytes* data, std::span<const Bytes> keys) {
    if (!data) {
        bool done = false;
        // Called only to log the missing data; with `present` false it returns before touching the
        // span or the keys.
        chooseKey({}, false, keys, done);
        return false;
    }
    return Encode(std::span<std::uint8_t>(*data), keys);
}

bool GameDataPacket::Decode(Bytes* data, std::span<const Bytes> keys) {
    if (!data) {
        bool done = false;
        chooseKey({}, false, keys, done);
        return false;
    }
    return Decode(std::span<std::uint8_t>(*data), keys);
}

}  // namespace Tech::Velmo::Net
