#pragma once
// Keys chosen to collide under the standard library's string hash, as a hostile sender would choose
// them: texts of 16 ASCII bytes whose std::hash<std::string_view> values are all the same. Some bytes
// are control characters, quotes or backslashes: write the keys through the JSON writer, which
// escapes them. The hash of GCC's library is MurmurHash2 with a fixed seed, and each of its 8-byte
// rounds can be run backwards: for any first half, the second half that brings the state to a chosen
// value is computed, and kept when it is ASCII (one first half in 256).

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::support {

// `count` distinct keys of one std::hash value; the same keys at every call. Throws std::logic_error
// when the library's hash is not the one this reverses (another standard library, a 32-bit size_t).
std::vector<std::string> std_hash_collisions(size_t count);

}  // namespace orvane::support
