"""Smoke test of an installed vek wheel, for every supported CPython (scripts/wheel.sh).

    python wheel_smoke.py wallet OUT  the extensions link none of libsecp256k1, libsodium,
                                      libssl or libcrypto and export only PyInit_*; a wallet
                                      is created, signs with both modules and is exported;
                                      PyNaCl verifies the Ed25519 signature, and the results
                                      go to the JSON file OUT. The sonames in
                                      VEK_SMOKE_HIDDEN (space-separated) are first shown to
                                      be unloadable, so the run proves vek needs none of them.
    python wheel_smoke.py verify OUT  eth-account (which needs OpenSSL through hashlib, so it
                                      runs apart) checks OUT's EVM signatures and phrase.
    python wheel_smoke.py together    vek, hashlib, hmac, ssl and nacl in one process, imported
                                      in both orders (one child process each): each gives
                                      known answers; an in-memory TLS handshake succeeds.

Needs only the standard library, vek and python-module/tests/requirements-smoke.txt.
"""

from __future__ import annotations

import ctypes
import json
import os
import subprocess
import sys
import tempfile

PASSPHRASE = "smoke test passphrase"
MESSAGE = "hello from the smoke test"
LIBRARIES = ("libsecp256k1", "libsodium", "libssl", "libcrypto")
# The distribution's own name: "vek" on the public index is an unrelated project.
DISTRIBUTION = "vek-wallet"

# A self-signed P-256 certificate for "localhost" (valid 2000 to 9999) and its key; only
# for the in-memory handshake below.
TLS_PEM = """\
-----BEGIN CERTIFICATE-----
MIIBVDCB+6ADAgECAhR/GCgmR+cq0b9BNeKsQlvtnG4ASTAKBggqhkjOPQQDAjAU
MRIwEAYDVQQDDAlsb2NhbGhvc3QwIBcNMDAwMTAxMDAwMDAwWhgPOTk5OTEyMzEy
MzU5NTlaMBQxEjAQBgNVBAMMCWxvY2FsaG9zdDBZMBMGByqGSM49AgEGCCqGSM49
AwEHA0IABI9UzaR7CUzqJskc7BK1M7HK3jkDDfBVPirmLfX+rPiWGxYYz025/Ugd
m5AvPrjEcC56O4WmUFWpC+7ZyvqBFo6jKTAnMBQGA1UdEQQNMAuCCWxvY2FsaG9z
dDAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIC8d6WNYLiJxOf/s
GALiLk1U1LP+jaoi/BLbZOmVRNmDAiEAll1alznsjmRjfjeNa+bGNbllGZKiI9nW
Ym7YUjcGEVg=
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgZrYI/I3rldVP1aVQ
ZHS/Io6neeRhHsLwDf44qUcGfpmhRANCAASPVM2kewlM6ibJHOwStTOxyt45Aw3w
VT4q5i31/qz4lhsWGM9Nuf1IHZuQLz64xHAuejuFplBVqQvu2cr6gRaO
-----END PRIVATE KEY-----
"""


def b58decode(text: str) -> bytes:
    alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
    number = 0
    for char in text:
        number = number * 58 + alphabet.index(char)
    body = number.to_bytes((number.bit_length() + 7) // 8, "big")
    return b"\0" * (len(text) - len(text.lstrip("1"))) + body


def check_linkage() -> None:
    """Both extensions load none of the four libraries and export only their PyInit_."""
    import vek

    for module in (vek._native, vek._vek):
        path = module.__file__
        ldd = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
        found = [line.strip() for line in ldd.splitlines() if any(lib + ".so" in line for lib in LIBRARIES)]
        assert not found, f"{path} links {found}"
        assert "not found" not in ldd, ldd
        nm = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True)
        exported = [line.split()[-1] for line in nm.stdout.splitlines() if line.strip()]
        assert exported == ["PyInit_" + module.__name__.rsplit(".", 1)[1]], f"{path} exports {exported}"
        print(f"  {os.path.basename(path)}: exports {exported[0]} only; ldd lists none of {', '.join(LIBRARIES)}")


def check_distribution() -> None:
    """The wheel installed as vek-wallet, and its version is the one vek reports."""
    import importlib.metadata

    import vek

    version = importlib.metadata.version(DISTRIBUTION)
    assert version == vek.__version__, (version, vek.__version__)
    files = importlib.metadata.files(DISTRIBUTION) or []
    assert any(str(f).startswith("vek/_vek") for f in files), "vek-wallet does not hold the vek package"
    print(f"  {DISTRIBUTION} {version} provides the package vek")


def check_hidden() -> None:
    for soname in os.environ.get("VEK_SMOKE_HIDDEN", "").split():
        try:
            ctypes.CDLL(soname)
        except OSError:
            continue
        raise AssertionError(f"{soname} is still loadable, so this run proves nothing")


def make_wallet() -> dict[str, str]:
    """Creates a wallet in a temporary vault, signs with both modules and exports it."""
    import vek
    from vek import _native

    with tempfile.TemporaryDirectory(prefix="vek-smoke-") as folder:
        vault = vek.Vault(folder)
        wallet = vault.create("smoke", passphrase=PASSPHRASE)
        with vault.unlock("smoke", PASSPHRASE) as session:
            solana = session.address("solana")
            evm_signature = session.sign_message("ethereum", MESSAGE)
            solana_signature = session.sign_message("solana", MESSAGE.encode())
        native = _native.sign_message("smoke", "ethereum", "second", PASSPHRASE, vault_path_opt=folder)
        return {
            "evm": wallet.accounts[0].address,
            "evm_signature": evm_signature.signature,
            "native_signature": native["signature"],
            "solana": solana,
            "solana_signature": solana_signature.signature,
            "phrase": _native.export_wallet("smoke", PASSPHRASE, folder),
        }


def verify_ed25519(result: dict[str, str]) -> None:
    import nacl.signing

    nacl.signing.VerifyKey(b58decode(result["solana"])).verify(MESSAGE.encode(), bytes.fromhex(result["solana_signature"]))


def verify(result: dict[str, str]) -> None:
    """eth-account recovers both EVM signers and derives the address from the exported phrase."""
    from eth_account import Account
    from eth_account.messages import encode_defunct

    evm = result["evm"]
    for text, signature in ((MESSAGE, result["evm_signature"]), ("second", result["native_signature"])):
        signer = Account.recover_message(encode_defunct(text=text), signature=bytes.fromhex(signature.removeprefix("0x")))
        assert signer == evm, (signer, evm)
    verify_ed25519(result)
    Account.enable_unaudited_hdwallet_features()
    derived = Account.from_mnemonic(result["phrase"]).address
    assert derived == evm, (derived, evm)
    print(f"  wallet {evm} / {result['solana']}: EIP-191 signatures recovered by eth-account, Ed25519 "
          f"verified by PyNaCl, the exported {len(result['phrase'].split())}-word phrase derives the address")


def check_hashlib() -> None:
    import hashlib
    import hmac

    assert type(hashlib.sha256()).__module__ == "_hashlib", "hashlib is not backed by OpenSSL"
    assert hashlib.sha256(b"abc").hexdigest() == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
    assert hashlib.sha512(b"abc").hexdigest() == (
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f")
    assert hashlib.sha3_256(b"abc").hexdigest() == "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"
    # RFC 4231 test case 2; PBKDF2-HMAC-SHA256 with one round; RFC 7914's scrypt vector.
    assert hmac.new(b"Jefe", b"what do ya want for nothing?", "sha256").hexdigest() == (
        "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")
    assert hashlib.pbkdf2_hmac("sha256", b"password", b"salt", 1, 32).hex() == (
        "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b")
    assert hashlib.scrypt(b"password", salt=b"NaCl", n=1024, r=8, p=16, dklen=64).hex() == (
        "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
        "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640")


def check_ssl() -> str:
    """A TLS handshake between two in-memory endpoints, then one message each way."""
    import ssl

    with tempfile.NamedTemporaryFile("w", suffix=".pem") as pem:
        pem.write(TLS_PEM)
        pem.flush()
        server_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server_context.load_cert_chain(pem.name)
    client_context = ssl.create_default_context(cadata=TLS_PEM.split("-----BEGIN PRIVATE KEY-----")[0])
    to_server, to_client = ssl.MemoryBIO(), ssl.MemoryBIO()
    client = client_context.wrap_bio(to_client, to_server, server_hostname="localhost")
    server_in, server_out = ssl.MemoryBIO(), ssl.MemoryBIO()
    server = server_context.wrap_bio(server_in, server_out, server_side=True)

    def pump() -> None:
        server_in.write(to_server.read())
        to_client.write(server_out.read())

    done = set()
    for _ in range(10):
        for name, end in (("client", client), ("server", server)):
            if name in done:
                continue
            try:
                end.do_handshake()
                done.add(name)
            except ssl.SSLWantReadError:
                pass
        pump()
        if len(done) == 2:
            break
    assert done == {"client", "server"}, "the TLS handshake did not finish"
    client.write(b"ping")
    pump()
    assert server.read(4) == b"ping"
    server.write(b"pong")
    pump()
    assert client.read(4) == b"pong"
    return f"{client.version()} {client.cipher()[0]}"


def check_nacl() -> None:
    import nacl.hash
    import nacl.signing
    from nacl.encoding import RawEncoder

    # RFC 8032, Ed25519 test 1 (the empty message).
    key = nacl.signing.SigningKey(bytes.fromhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"))
    assert key.verify_key.encode().hex() == "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"
    assert key.sign(b"").signature.hex() == (
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
        "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")
    assert nacl.hash.sha256(b"abc", encoder=RawEncoder).hex() == (
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")


def together(order: str) -> None:
    if order == "vek-first":
        import vek  # noqa: F401
    import hashlib  # noqa: F401
    import ssl  # noqa: F401

    import nacl.signing  # noqa: F401

    import vek  # noqa: F401, F811

    verify(make_wallet())
    check_hashlib()
    tls = check_ssl()
    check_nacl()
    print(f"  {order}: vek, hashlib, hmac, ssl ({tls}) and nacl all give known answers in one process")


def main() -> int:
    mode, args = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ("", [])
    if mode == "wallet" and len(args) == 1:
        check_hidden()
        check_distribution()
        check_linkage()
        result = make_wallet()
        verify_ed25519(result)
        with open(args[0], "w") as out:
            json.dump(result, out)
    elif mode == "verify" and len(args) == 1:
        with open(args[0]) as results:
            verify(json.load(results))
    elif mode == "together" and not args:
        for order in ("others-first", "vek-first"):
            subprocess.run([sys.executable, __file__, "together-child", order], check=True)
    elif mode == "together-child" and len(args) == 1:
        together(args[0])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
