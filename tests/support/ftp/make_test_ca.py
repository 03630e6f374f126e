#!/usr/bin/env python3
"""Creates the test certificate authority of the in-process FTP server.

    make_test_ca.py <dir>

Writes into <dir> (created when missing), with openssl and EC P-256 keys so
that it takes only milliseconds:
  ca.pem, ca.key          a certificate authority the tests trust
  server.pem, server.key  signed by it for "localhost" and 127.0.0.1
  other.pem, other.key    signed by it for another host only
Any failure exits non-zero, so the tests that need it fail instead of being skipped.
"""
import os
import shutil
import subprocess
import sys


def run(cmd):
    try:
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except (OSError, subprocess.CalledProcessError) as e:
        detail = e.stderr.decode(errors="replace").strip() if hasattr(e, "stderr") and e.stderr else str(e)
        sys.exit(f"make_test_ca: {' '.join(cmd[:3])} failed: {detail}")


def leaf(openssl, folder, name, alt_names):
    key, csr, crt, ext = (os.path.join(folder, name + s) for s in (".key", ".csr", ".pem", ".ext"))
    run([openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-sha256",
         "-subj", "/CN=" + name, "-keyout", key, "-out", csr])
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=" + alt_names + "\n")
    run([openssl, "x509", "-req", "-in", csr, "-CA", os.path.join(folder, "ca.pem"),
         "-CAkey", os.path.join(folder, "ca.key"), "-CAcreateserial", "-days", "2", "-sha256",
         "-extfile", ext, "-out", crt])
    os.chmod(key, 0o600)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    openssl = shutil.which("openssl")
    if not openssl:
        sys.exit("make_test_ca: openssl is not installed (scripts/install-deps.sh installs it)")
    os.makedirs(folder, exist_ok=True)
    run([openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-sha256", "-subj", "/CN=Vorna fake FTP test CA",
         "-keyout", os.path.join(folder, "ca.key"), "-out", os.path.join(folder, "ca.pem"),
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    os.chmod(os.path.join(folder, "ca.key"), 0o600)
    leaf(openssl, folder, "server", "DNS:localhost,IP:127.0.0.1")
    leaf(openssl, folder, "other", "DNS:elsewhere.invalid")


if __name__ == "__main__":
    main()
