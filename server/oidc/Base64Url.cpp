#include "Base64Url.h"

#include <cstdlib>
#include <openssl/rand.h>

namespace vantress::oidc {

std::string random_token(size_t byte_count)
{
    std::string bytes(byte_count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byte_count))
        != 1)
        // Without randomness no safe state can be made; the service cannot go on.
        std::abort();
    return base64url_encode(bytes);
}

} // namespace vantress::oidc
