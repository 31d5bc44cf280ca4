#!/usr/bin/env python3
# The fixed vectors of settings_wire_test.cpp, made apart from the code under test: BLAKE2b from
# hashlib, Argon2id from the reference library (libargon2, through ctypes), AES-GCM from the
# cryptography package. Password "secret", MAC 00:12:34:56:78:AB, nonces 00..0f and 10..1f.
import ctypes, hashlib
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
lib = ctypes.CDLL("libargon2.so.1")
mac = bytes([0x00,0x12,0x34,0x56,0x78,0xAB])
cn = bytes(range(0x00,0x10)); gn = bytes(range(0x10,0x20))
def key(pw):
    salt = hashlib.blake2b(b"KRV20 gateway settings"+mac+cn+gn, digest_size=16).digest()
    out = ctypes.create_string_buffer(32)
    rc = lib.argon2id_hash_raw(ctypes.c_uint32(3), ctypes.c_uint32(65536), ctypes.c_uint32(1), pw, ctypes.c_size_t(len(pw)), salt, ctypes.c_size_t(16), out, ctypes.c_size_t(32))
    assert rc == 0, rc
    return out.raw
def text(s, n): b = s.encode(); return b + bytes(n-len(b))
def plain(mask):
    p = text("10.0.0.77",16)+text(mask,16)+(26).to_bytes(4,'little')+(3).to_bytes(4,'little')+text("Office",33)+bytes([5])+b"ABCDE"+bytes(8)
    assert len(p)==87; return p
k = key(b"secret"); ke = key(b"")
print("key", k.hex()); print("empty", ke.hex())
hdr = b"KRVS"+bytes([2,3])+mac+cn+gn
def seal(mask): return hdr + AESGCM(k).encrypt(bytes(11)+b"\x01", plain(mask), hdr)
print("sealed", seal("255.255.255.0").hex())
v = b"KRVS"+bytes([2,4])+mac+cn+gn+bytes([1])
print("accepted", (v + AESGCM(k).encrypt(bytes(11)+b"\x02", b"", v)).hex())
print("badmask", seal("255.0.255.0").hex())
