// The fake OpenID Connect provider as a program, for end-to-end tests of the planner's Google
// sign-in against a real vantress-sync. Prints one JSON line with its settings, then reads commands
// on standard input ("refuse" sends the next sign-ins back with access_denied, "approve" undoes
// it) and exits when standard input closes.
#include "oidc_fake_provider.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

int main()
{
    vantress::oidc::fake::FakeProvider provider;
    const auto settings = provider.settings();
    std::cout << nlohmann::json {
        { "authorization_endpoint", settings.authorization_endpoint },
        { "token_endpoint", settings.token_endpoint }, { "jwks_uri", settings.jwks_uri },
        { "issuer", settings.issuers.front() }, { "client_id", settings.client_id },
        { "client_secret", settings.client_secret }
    }.dump() << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "refuse")
            provider.refuse_sign_ins("access_denied");
        else if (command == "approve")
            provider.refuse_sign_ins("");
        else
            std::cerr << "fake_identity_provider: unknown command " << command << std::endl;
        std::cout << "ok" << std::endl;
    }
    return 0;
}
