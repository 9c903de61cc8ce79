#!/usr/bin/python3
"""Update signing keys, shared by scripts/update-key and scripts/appcast.

A key file holds the Ed25519 private key in Sparkle's base64 form: the
base64 of the key's 32-byte seed on one line (the 64-byte form, seed and
public key, is read too). The public key, the build's
CORVANE_UPDATE_PUBLIC_KEY, is the base64 of its 32 bytes. Nothing here ever
prints or logs a private key.
"""
import base64
import binascii
import os

import nacl.signing


class KeyError_(Exception):
    """A key file that cannot be used; the text never holds the key."""


def public_key_text(signing_key):
    return base64.b64encode(bytes(signing_key.verify_key)).decode("ascii")


def new_key_file(path):
    """Writes a new private key to `path`, which must not exist (readable by
    its owner only); returns the signing key."""
    signing_key = nacl.signing.SigningKey.generate()
    seed = base64.b64encode(bytes(signing_key)) + b"\n"
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.write(descriptor, seed)
        os.fsync(descriptor)
    finally:
        os.close(descriptor)
    return signing_key


def read_key_file(path):
    """The signing key of a key file, read once."""
    try:
        with open(path, "rb") as key_file:
            text = key_file.read(4096)
    except OSError as error:
        raise KeyError_(f"cannot read the key file {path}: {error.strerror}")
    try:
        raw = base64.b64decode(text.strip(), validate=True)
    except (binascii.Error, ValueError):
        raise KeyError_(f"{path} is not a key file: not base64")
    if len(raw) == 64:
        signing_key = nacl.signing.SigningKey(raw[:32])
        if bytes(signing_key.verify_key) != raw[32:]:
            raise KeyError_(f"{path} is not a key file: its two halves differ")
        return signing_key
    if len(raw) != 32:
        raise KeyError_(f"{path} is not a key file: {len(raw)} bytes, not 32")
    return nacl.signing.SigningKey(raw)
