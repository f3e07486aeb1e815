#pragma once
// Standard verification of a TLS server certificate with the Windows chain
// engine: the chain must end in a trusted root and the certificate must name
// the host. SChannel's own validation is switched off (and under Wine accepts
// anything), so every connection with standard verification goes through here.

#include <string>

#include <windows.h>
#include <wincrypt.h>

#include "base/error.h"

namespace net::win {

// `leaf` is the server's certificate as SChannel reports it; its store holds
// the intermediates the server sent. `extra_root_pem` (tests only): further
// certificates in PEM form that count as trusted roots besides the system's.
base::Error VerifyServerCertificate(PCCERT_CONTEXT leaf, const std::string& server_name,
                                    const std::string& extra_root_pem);

}  // namespace net::win
