#!/usr/bin/env python3
"""A second, independent reader and writer of password-sealed files (version 2).

Written from the layout in the README with the `cryptography` package only, so that the
C++ code is checked against something that does not share its mistakes.

    sealed_reference.py open  SEALED PASSWORD_FILE OUT
    sealed_reference.py seal  MEDIA  PASSWORD_FILE OUT [LOG_N]

The password is the first line of PASSWORD_FILE. Exit 0 on success; 1 with a message
on stderr when the file is refused.
"""
import hashlib
import hmac
import os
import struct
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.kdf.scrypt import Scrypt

SIGNATURE = bytes([0x12, 0x16, 0x18, 0x16, 0x80, 0x83, 0x88, 0x99]) + b"KovanEnCrypt"
HEADER_SIZE = 176
CHUNK = 65536
TAG = 16
SCRYPT_LABEL = b"clip sealed scrypt"


class Refused(Exception):
    pass


def hkdf(key, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(key)


def wrap_key(password, salt, log_n):
    return Scrypt(salt=SCRYPT_LABEL + salt, length=32, n=1 << log_n, r=8, p=1).derive(password)


def nonce(counter, last):
    return counter.to_bytes(11, "big") + (b"\x01" if last else b"\x00")


def chunk_count(media_size):
    return max(1, -(-media_size // CHUNK))


def open_sealed(data, password):
    if len(data) < HEADER_SIZE or data[:20] != SIGNATURE or struct.unpack_from("<I", data, 20)[0] != 2:
        raise Refused("not a sealed file")
    header = data[:HEADER_SIZE]
    if hashlib.sha256(header[:128]).digest()[:16] != header[128:144]:
        raise Refused("header damaged")
    size, chunk, media_size = struct.unpack_from("<IIQ", header, 24)
    kdf, log_n, r, p = header[40:44]
    if size != HEADER_SIZE or chunk != CHUNK or kdf != 1 or r != 8 or p != 1 or header[44:48] != bytes(4):
        raise Refused("unknown layout")
    if not 1 <= log_n <= 18:
        raise Refused("work factor out of range")
    salt, payload_nonce, wrapped = header[48:64], header[64:80], header[80:128]
    try:
        file_key = AESGCM(wrap_key(password, salt, log_n)).decrypt(bytes(12), wrapped, None)
    except InvalidTag:
        raise Refused("wrong password")
    mac = hmac.new(hkdf(file_key, None, b"clip sealed header"), header[:144], "sha256").digest()
    if not hmac.compare_digest(mac, header[144:176]):
        raise Refused("header damaged")
    count = chunk_count(media_size)
    if len(data) != HEADER_SIZE + media_size + count * TAG:
        raise Refused("wrong file size")
    aead = AESGCM(hkdf(file_key, payload_nonce, b"clip sealed payload"))
    out = bytearray()
    pos = HEADER_SIZE
    for i in range(count):
        n = min(CHUNK, media_size - i * CHUNK)
        try:
            out += aead.decrypt(nonce(i, i == count - 1), data[pos:pos + n + TAG], None)
        except InvalidTag:
            raise Refused("chunk %d damaged" % i)
        pos += n + TAG
    return bytes(out)


def seal(media, password, log_n):
    file_key, salt, payload_nonce = os.urandom(32), os.urandom(16), os.urandom(16)
    wrapped = AESGCM(wrap_key(password, salt, log_n)).encrypt(bytes(12), file_key, None)
    header = bytearray(SIGNATURE)
    header += struct.pack("<IIIQ", 2, HEADER_SIZE, CHUNK, len(media))
    header += bytes([1, log_n, 8, 1]) + bytes(4) + salt + payload_nonce + wrapped
    header += hashlib.sha256(header).digest()[:16]
    header += hmac.new(hkdf(file_key, None, b"clip sealed header"), header, "sha256").digest()
    aead = AESGCM(hkdf(file_key, payload_nonce, b"clip sealed payload"))
    count = chunk_count(len(media))
    out = bytearray(header)
    for i in range(count):
        out += aead.encrypt(nonce(i, i == count - 1), media[i * CHUNK:(i + 1) * CHUNK], None)
    return bytes(out)


def main(argv):
    if len(argv) not in (5, 6) or argv[1] not in ("open", "seal"):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[3], "rb") as f:
        password = f.read().split(b"\n", 1)[0]
    with open(argv[2], "rb") as f:
        data = f.read()
    try:
        if argv[1] == "open":
            result = open_sealed(data, password)
        else:
            result = seal(data, password, int(argv[5]) if len(argv) == 6 else 16)
    except Refused as refusal:
        print(refusal, file=sys.stderr)
        return 1
    with open(argv[4], "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
