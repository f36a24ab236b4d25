#!/usr/bin/python3
"""An FTP server for the tests (pyftpdlib): one user with full rights on a folder, optional TLS
(AUTH TLS offered, not required), every received command written to a log as JSON lines.
Prints "PORT <n>" once it listens on 127.0.0.1."""
import argparse
import json
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    a = p.parse_args()
    with open(a.password_file, encoding="utf-8") as f:
        password = f.read()

    auth = DummyAuthorizer()
    auth.add_user(a.user, password, a.root, perm="elradfmwMT")
    base = TLS_FTPHandler if a.cert else FTPHandler
    log = open(a.log, "a", encoding="utf-8")

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            shown = "***" if cmd == "PASS" else arg
            tls = bool(getattr(self, "_ssl_established", False))
            log.write(json.dumps({"cmd": cmd, "arg": shown, "tls": tls}) + "\n")
            log.flush()
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = auth
    Handler.permit_foreign_addresses = True
    Handler.auth_failed_timeout = 0
    if a.cert:
        from OpenSSL import SSL
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(a.cert)
        context.use_privatekey_file(a.key)
        # Clients resume the control connection's TLS session on data connections.
        context.set_session_id(b"ftppeer")
        Handler.ssl_context = context

        class DataHandler(TLS_DTPHandler):
            # Clients may start the data connection's handshake before the transfer command;
            # pyftpdlib would take that early data for a hang-up.
            def readable(self):
                if self._ssl_requested and not self._ssl_established:
                    return True
                return super().readable()

        Handler.dtp_handler = DataHandler
        Handler.tls_control_required = False
        Handler.tls_data_required = False
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    sys.exit(main())
