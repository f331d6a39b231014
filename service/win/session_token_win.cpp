/*
 * Makes a session token by filling 24 bytes from BCrypt's system-preferred generator, writing each
 * byte as two hex digits, high nibble first, then wiping the raw bytes.
 */
#include "session_token_win.h"

#include <windows.h>
#include <bcrypt.h>

namespace pelwark {

std::string GenerateSessionToken() {
    unsigned char bytes[24] = {};
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Any non-zero NTSTATUS counts as failure.
    if (status != 0) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(sizeof(bytes) * 2);
    for (const unsigned char b : bytes) {
        // A byte 0xA7 becomes 'a' then '7'.
        token.push_back(kHex[b >> 4]);
        token.push_back(kHex[b & 0x0F]);
    }
    SecureZeroMemory(bytes, sizeof(bytes));
    return token;
}

}  // namespace pelwark
