#pragma once

#include <string>

// Writes a fresh self-signed certificate for 127.0.0.1 (also its subject
// alternative name) and its private key as PEM files. Throws on failure.
void make_self_signed_certificate(const std::string& certificate_file, const std::string& key_file);
