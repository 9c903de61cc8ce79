#ifndef SHELL_SHA256_H_
#define SHELL_SHA256_H_

#include <cstddef>
#include <cstdint>

// SHA-256 (FIPS 180-4) of `size` bytes. Our own rather than bcrypt.dll's:
// under Wine, loading bcrypt.dll loads GnuTLS and its libraries, about
// 2.4 MiB of the process's memory at every start, for one short hash.
void Sha256(const void* bytes, size_t size, uint8_t (&digest)[32]);

#endif  // SHELL_SHA256_H_
