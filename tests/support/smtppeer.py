#!/usr/bin/python3
"""An SMTP server for the tests (aiosmtpd): keeps every message as <n>.eml with its envelope in
<n>.json in a folder; optional AUTH (one user) and STARTTLS. Prints "PORT <n>" once it listens
on 127.0.0.1."""
import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        login = session.auth_data
        if isinstance(login, bytes):
            login = login.decode()
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump({"from": envelope.mail_from, "rcpt": envelope.rcpt_tos,
                       "login": login, "tls": session.ssl is not None}, f)
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True)
    p.add_argument("--user")
    p.add_argument("--password-file")
    p.add_argument("--cert")
    p.add_argument("--key")
    a = p.parse_args()
    password = None
    if a.password_file:
        with open(a.password_file, encoding="utf-8") as f:
            password = f.read()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == a.user and auth_data.password.decode() == password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

    context = None
    if a.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)
    keeper = Keeper(a.folder)

    def factory():
        kwargs = {"tls_context": context, "require_starttls": False,
                  "auth_require_tls": False, "enable_SMTPUTF8": True}
        if a.user:
            kwargs.update(authenticator=authenticator, auth_required=True)
        return SMTP(keeper, **kwargs)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
