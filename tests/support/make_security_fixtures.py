#!/usr/bin/python3
"""Makes the security fixture files with an implementation independent of Corvane's own code.

Run with Debian's interpreter and packages (python3-cryptography, python3-argon2):

    /usr/bin/python3 tests/support/make_security_fixtures.py tests/support/security

It writes, into the folder given (default: security/ beside this script):

  export_cvx2.cvx   an encrypted export, magic "CVX2": Argon2id (argon2-cffi, type ID, version
                    1.3, memory 19456 KiB, 2 iterations, parallelism 1, 32-byte output) over the
                    UTF-8 passphrase and a 16-byte salt; AES-256-GCM (pyca/cryptography) with a
                    12-byte nonce and no associated data; file = magic | salt | nonce | ciphertext | tag
  export_cvx1.cvx   the same layout with magic "CVX1" and the key from PBKDF2-HMAC-SHA-256 (hashlib,
                    250000 iterations, 32-byte output)
  vault_cvv1.cvv    a local vault file: "CVV1" | 12-byte nonce | AES-256-GCM ciphertext | tag
  vault_cvv1.key    the vault key as the secure store holds it: standard Base64 of 32 bytes
  vault.json        the compact JSON every fixture seals

The passphrase of both exports is EXPORT_PASSPHRASE below (note the trailing space, which is part
of the key). Salts, nonces and the vault key are random, so each run gives different bytes with
the same meaning; the committed files are one such run.

The other direction: `make_security_fixtures.py --open-export FILE` opens a "CVX2" or "CVX1" file
sealed with EXPORT_PASSPHRASE and prints its plaintext (the tests use it on Corvane's own output).
"""

import base64
import hashlib
import json
import os
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

EXPORT_PASSPHRASE = "fixture pässphrase "

VAULT = {
    "v": 2,
    "accounts": [
        {"id": "acc-1", "issuer": "Example", "label": "alice@example.com",
         "secret": "JBSWY3DPEHPK3PXP", "algorithm": "SHA1", "digits": 6, "period": 30},
        {"id": "acc-2", "issuer": "Ünïcode Bank", "label": "bob", "secret": "GEZDGNBVGY3TQOJQ",
         "algorithm": "SHA512", "digits": 8, "period": 60},
    ],
    "logins": [
        {"id": "0123456789abcdef0123456789abcdef", "title": "Mail", "username": "alice",
         "password": "correct horse", "url": "https://mail.example", "note": "two\nlines"},
    ],
}


def compact_json(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def seal_export(magic, key_from, plaintext):
    salt = os.urandom(16)
    nonce = os.urandom(12)
    key = key_from(EXPORT_PASSPHRASE.encode("utf-8"), salt)
    return magic + salt + nonce + AESGCM(key).encrypt(nonce, plaintext, None)


def argon2id_key(password, salt):
    return hash_secret_raw(password, salt, time_cost=2, memory_cost=19456, parallelism=1,
                           hash_len=32, type=Type.ID)


def pbkdf2_key(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password, salt, 250000, 32)


def open_export(path):
    with open(path, "rb") as source:
        data = source.read()
    magic, salt, nonce, sealed = data[:4], data[4:20], data[20:32], data[32:]
    key_from = {b"CVX2": argon2id_key, b"CVX1": pbkdf2_key}[magic]
    key = key_from(EXPORT_PASSPHRASE.encode("utf-8"), salt)
    sys.stdout.buffer.write(AESGCM(key).decrypt(nonce, sealed, None))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--open-export":
        open_export(sys.argv[2])
        return
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "security")
    os.makedirs(folder, exist_ok=True)
    plaintext = compact_json(VAULT)
    vault_key = os.urandom(32)
    vault_nonce = os.urandom(12)
    files = {
        "vault.json": plaintext,
        "export_cvx2.cvx": seal_export(b"CVX2", argon2id_key, plaintext),
        "export_cvx1.cvx": seal_export(b"CVX1", pbkdf2_key, plaintext),
        "vault_cvv1.cvv": b"CVV1" + vault_nonce + AESGCM(vault_key).encrypt(vault_nonce, plaintext, None),
        "vault_cvv1.key": base64.b64encode(vault_key),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
